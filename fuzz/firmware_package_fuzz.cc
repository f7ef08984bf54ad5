// The firmware package parser: the input is the package file; it is
// checked and split into a scratch folder that is emptied after each run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "device/firmware/firmware_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    char name[] = "/tmp/zelpra-fuzz-package-XXXXXX";
    return std::string(mkdtemp(name));
  }();
  const std::string package = folder + "/pkg.bin";
  std::ofstream(package, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  OTA_HEADER header{};
  check_and_split_package(package, &header);
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::filesystem::remove_all(entry.path());
  }
  return 0;
}
