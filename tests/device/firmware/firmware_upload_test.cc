// The firmware upload against the simulated pen's file store.
#include "device/firmware/firmware_upload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>
#include <stdexcept>

#include "device/cdc_channel.h"
#include "device/cdc_file_sys_impl.h"
#include "device/firmware/firmware_package.h"
#include "tests/support/child_process.h"
#include "tests/support/firmware_package_maker.h"
#include "tests/support/temp_folder.h"
#include "tests/tools/pensim_ports.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Collects only the names of the direct entries of folder, so a leftover subfolder such as "old"
// shows up as a name and makes the set comparisons fail.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

class FirmwareUpload : public testing::Test {
 protected:
  // The stale file under ota/old lets tests see whether the upload cleared ota. The simulator must
  // print "listening" on stderr within 5 s before any test connects, and the package is written
  // and split last so that header_ describes it.
  void SetUp() override {
    fs::create_directories(store_ + "/ota/old");
    std::ofstream(store_ + "/ota/old/stale.bin") << "stale";
    pen_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{bin_path("pensim"), "--socket", socket_, "--store", store_},
        std::vector<std::string>{});
    ASSERT_TRUE(pen_->wait_for_error_output("listening", 5s)) << pen_->err();
    write_package(package_, images_);
    ASSERT_EQ(check_and_split_package(package_, &header_), 0);
  }

  int upload() { return upload_firmware(package_, header_, file_sys_, channel_); }

  TempFolder folder_;
  const std::string store_ = folder_.path() + "/store";
  const std::string socket_ = folder_.path() + "/pen.sock";
  const std::string package_ = folder_.path() + "/fw/pkg.bin";
  // Members are built in declaration order, so the fw folder exists before SetUp writes the
  // package, and env_, channel_ and file_sys_ are each built after what they take.
  const bool made_ = fs::create_directory(folder_.path() + "/fw");
  const PackageImages images_;
  OTA_HEADER header_{};
  std::unique_ptr<ChildProcess> pen_;
  const std::unique_ptr<platform::Env> env_ =
      platform::create_pensim_env(platform::default_env(), socket_);
  cdc_api channel_{*env_};
  cdc_file_sys file_sys_{&channel_};
};

TEST_F(FirmwareUpload, TheFourImagesReplaceWhateverWasInOta) {
  ASSERT_EQ(upload(), 0);
  // Exactly the image names and nothing else means the old folder and its stale file were removed.
  EXPECT_EQ(names_in(store_ + "/ota"), (std::set<std::string>{images_.names.begin(),
                                                                images_.names.end()}));
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(read_file(store_ + "/ota/" + images_.names[i]), images_.contents[i]);
  }
  // The simulated pen must report a "store 5" on /ota followed by a "store 4" on /ota.
  EXPECT_TRUE(pen_->wait_for_output("store 5 /ota\nstore 4 /ota\n", 5s)) << pen_->out();
}

TEST_F(FirmwareUpload, ImagesNamedWithAFolderGoByTheirLastElement) {
  PackageImages named = images_;
  // Prefixes mix a backslash and a slash; the stored name is the part after the last separator of
  // either kind.
  for (std::string& name : named.names) name = "build\\out/" + name;
  write_package(package_, named);
  ASSERT_EQ(check_and_split_package(package_, &header_), 0);
  ASSERT_EQ(upload(), 0);
  EXPECT_EQ(names_in(store_ + "/ota"), (std::set<std::string>{images_.names.begin(),
                                                                images_.names.end()}));
  EXPECT_EQ(read_file(store_ + "/ota/" + images_.names[2]), images_.contents[2]);
}

TEST_F(FirmwareUpload, AMissingImageStopsTheUploadThere) {
  // Components go master main, slave main, master radio, slave radio.
  fs::remove(folder_.path() + "/fw/" + images_.names[2]);
  // The upload fails at the removed image after ota was already cleared; only images_.names[0] had
  // arrived.
  EXPECT_EQ(upload(), -1);
  EXPECT_EQ(names_in(store_ + "/ota"), (std::set<std::string>{images_.names[0]}));
}

TEST_F(FirmwareUpload, WithoutTheDongleTheUploadFails) {
  // The simulator drops its port on "unplug"; waiting for the socket to close keeps the upload
  // from racing the unplug.
  pen_->send_input("unplug\n");
  wait_for_pensim_port(socket_, false);
  EXPECT_EQ(upload(), -1);
  // A failed connection leaves ota untouched.
  EXPECT_TRUE(fs::exists(store_ + "/ota/old/stale.bin"));
}

// A file store whose serial layer gives way in the middle of the images.
class BreakingFileSys : public ITovinCDCFileSys {
 public:
  // Every call answers with the success reply except upload, which throws on its second call;
  // chunk reads return 0 and chunk writes -1.
  int32_t read_chunk(uint8_t*, int32_t, int32_t, const std::string&) override { return 0; }
  int write_chunk(const uint8_t*, int32_t, int32_t, const std::string&, uint8_t) override {
    return -1;
  }
  std::string download(const std::string&, const std::string&) override { return ok(); }
  std::string upload(const std::string&, const std::string&) override {
    if (++uploads == 2) throw std::runtime_error("serial port gone");
    return ok();
  }
  std::string upload_paced(const std::string&, const std::string&, int, int) override {
    return ok();
  }
  std::string path_command_5(const std::string&) override { return ok(); }
  std::string path_command_4(const std::string&) override { return ok(); }
  std::string file_info(const std::string&) override { return ok(); }
  std::string path_pair_command(const std::string&, const std::string&) override { return ok(); }
  std::string list_folder(const std::string&) override { return ok(); }
  std::string read_text(const std::string&) override { return ""; }
  std::string send_raw(const std::string&) override { return ""; }
  bool is_available() override { return true; }

  int uploads = 0;

 private:
  static std::string ok() { return "{\"code\":200,\"data\":{\"code\":0},\"msg\":\"success\"}\n"; }
};

TEST_F(FirmwareUpload, ASerialFailureHalfwayIsAFailedUpload) {
  BreakingFileSys breaking;
  EXPECT_EQ(upload_firmware(package_, header_, breaking, channel_), -1);
  // The throw comes back as -1 rather than escaping, and the count proves no third upload was
  // attempted.
  EXPECT_EQ(breaking.uploads, 2) << "nothing is sent after the failure";
}

}  // namespace
