#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/device/scripted_cdc_channel.h"
#include "tests/support/temp_folder.h"

// A fixture for the file store's tests: local files to upload and fresh
// paths to download to, in a folder removed afterwards.
class LocalFiles : public testing::Test {
 protected:
  // A new local file holding `content`.
  std::string local(const Bytes& content) {
    const std::string path = folder_.path() + "/local" + std::to_string(++files_);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<long>(content.size()));
    return path;
  }
  // A path where no file is yet.
  std::string fresh_path() { return folder_.path() + "/new" + std::to_string(++files_); }

  TempFolder folder_;

 private:
  int files_ = 0;
};
