// Firmware updates end to end: the service with short firmware waits, the
// simulated pen updating and rebooting, and this test as the client.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/pen_rig.h"
#include "tests/e2e/recording_support.h"
#include "tests/support/firmware_package_maker.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The package's images in header-slot order: MS, MB, SS, SB.
const PackageImages kPackage;
// What the pen reports as installed (component order: MS, SS, MB, SB) when
// it is current with kPackage.
const char kCurrent[] = "MS_1.0.1.bin,SS_1.0.1.bin,MB_1.0.1.bin,SB_1.0.1.bin";

Json::Value path_data(const std::string& path) {
  Json::Value data(Json::objectValue);
  data["data_path"] = path;
  return data;
}

// A rig whose pen reports `versions`, linked by radio, whose installed names
// the service has learnt through a version check.
class FirmwareRig {
 public:
  FirmwareRig(const std::string& versions, std::vector<std::string> extra = {})
      : store_(folder_.path() + "/store"), rig_(options(versions, std::move(extra))) {}

  // Links, checks versions and starts the update of the package at `path`.
  bool start(const std::string& path) {
    if (!rig_.wait_until_linked("SN-FW")) return false;
    rig_.request("dev_status");
    if (!rig_.expect("hck_ble_linked")) return false;
    rig_.request("ota_version_check");
    if (!rig_.expect("hck_ota_version")) return false;
    rig_.request("ota_start", path_data(path));
    return true;
  }

  // The next `n` progress steps, -1 for each that did not come.
  std::vector<int> steps(int n, std::chrono::milliseconds each = 10s) {
    std::vector<int> result;
    for (int i = 0; i < n; ++i) {
      const auto message = rig_.expect("hck_ota_progress", each);
      result.push_back(message ? (*message)["data"]["step"].asInt() : -1);
    }
    return result;
  }

  int update_commands() {
    int n = 0;
    for (int k = 0; k < 4; ++k) {
      const std::string tail = " " + std::to_string(k) + " 0 0 0 0";
      n += rig_.pen_count("cmd 9" + tail) + rig_.pen_count("cmd 10" + tail + " 0 0 0 0");
    }
    return n;
  }

  std::string package_path() const { return folder_.path() + "/fw/pkg.bin"; }
  const std::string& store() const { return store_; }
  PenRig& rig() { return rig_; }

 private:
  PenRig::Options options(const std::string& versions, std::vector<std::string> extra) {
    fs::create_directories(store_);
    fs::create_directories(folder_.path() + "/fw");
    std::vector<std::string> args = {"--serial", "SN-FW", "--versions", versions, "--store",
                                      store_};
    args.insert(args.end(), extra.begin(), extra.end());
    return {args, "tursep2_quick_firmware"};
  }

  TempFolder folder_;
  const std::string store_;
  PenRig rig_;
};

TEST(FirmwareUpdate, APenThatIsCurrentGetsNoUpdateCommands) {
  FirmwareRig pen(kCurrent);
  write_package(pen.package_path(), kPackage);
  ASSERT_TRUE(pen.start(pen.package_path()));
  EXPECT_EQ(pen.steps(4), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(pen.update_commands(), 0);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(read_file(pen.store() + "/ota/" + kPackage.names[i]), kPackage.contents[i]);
  }
  pen.rig().request("storage_check");
  EXPECT_TRUE(pen.rig().expect("hck_storage_check")) << "the update is over";
}

// Master radio (examined first) and slave main (last) are out of date: each
// gets the update commands, the pen reboots into the image from /ota, and
// the walk goes on from the version it then reports.
TEST(FirmwareUpdate, OutdatedComponentsAreUpdatedAndTheWalkGoesOnAfterEachReboot) {
  FirmwareRig pen("MS_1.0.1.bin,SS_1.0.0.bin,MB_1.0.0.bin,SB_1.0.1.bin");
  write_package(pen.package_path(), kPackage);
  ASSERT_TRUE(pen.start(pen.package_path()));
  PenRig& rig = pen.rig();

  EXPECT_TRUE(rig.pen_received("cmd 10 2 0 0 0 0 0 0 0 0"));
  EXPECT_EQ(rig.pen_count("cmd 9 2 0 0 0 0"), 1);
  EXPECT_TRUE(rig.pen_received("updated 2 MB_1.0.1.bin"));
  EXPECT_EQ(pen.steps(3), (std::vector<int>{0, 1, 2}));

  EXPECT_TRUE(rig.pen_received("cmd 10 1 0 0 0 0 0 0 0 0"));
  EXPECT_TRUE(rig.pen_received("updated 1 SS_1.0.1.bin"));
  EXPECT_EQ(pen.steps(1), (std::vector<int>{3}));
  EXPECT_EQ(pen.update_commands(), 4) << "commands 9 and 10, once for each of the two";
  EXPECT_TRUE(rig.pen_received("cmd 2 1")) << "the rebooted pen is asked for its version";

  // The log tells the update as it went, each step before the client heard of it.
  const std::vector<std::string> story = {
      "] firmware update: checking the package " + pen.package_path() + "\n",
      "] firmware update: the images are on the pen\n",
      "] firmware update: updating the master radio image from MB_1.0.0.bin to MB_1.0.1.bin\n",
      "] radio link to the pen down\n",
      "] radio link to the pen up\n",
      "] firmware update: the master radio image is current (MB_1.0.1.bin)\n",
      "] firmware update: the master main image is current (MS_1.0.1.bin)\n",
      "] firmware update: updating the slave main image from SS_1.0.0.bin to SS_1.0.1.bin\n",
      "] firmware update finished: the pen is current\n",
  };
  EXPECT_EQ(log_levels_in_order(service_log(rig), story),
            std::vector<std::string>(story.size(), "INF"));
}

TEST(FirmwareUpdate, APenThatNeverComesBackTimesOutAndTheSupervisionEnds) {
  // The pen takes far longer than the service's time-out to update.
  FirmwareRig pen(kCurrent, {"--update-ms", "600000"});
  PackageImages newer = kPackage;
  newer.names[1] = "MB_1.0.2.bin";
  write_package(pen.package_path(), newer);
  ASSERT_TRUE(pen.start(pen.package_path()));
  PenRig& rig = pen.rig();

  EXPECT_TRUE(rig.pen_received("cmd 10 2 0 0 0 0 0 0 0 0"));
  EXPECT_TRUE(rig.service().wait_for_output("OTA_check_BLE\n", 5s)) << "the pen is asked meanwhile";
  EXPECT_EQ(pen.steps(1, 20s), (std::vector<int>{11}));
  EXPECT_TRUE(rig.service().wait_for_output("OTA_TIMEOUT", 5s));
  EXPECT_EQ(log_levels_in_order(service_log(rig),
                                {"] firmware update failed: the pen's radio link has not changed "
                                 "for "}),
            std::vector<std::string>{"ERR"});

  // With the timer gone nothing asks the pen any more.
  const int asked = rig.pen_count("cmd 4");
  EXPECT_EQ(rig.count("hck_ota_progress", 1s), 0);
  EXPECT_EQ(rig.pen_count("cmd 4"), asked);
  rig.request("storage_check");
  EXPECT_TRUE(rig.expect("hck_storage_check")) << "the update is over";

  // The next update releases the timer that ended itself and runs its own.
  write_package(pen.package_path(), kPackage);
  rig.request("ota_start", path_data(pen.package_path()));
  EXPECT_EQ(pen.steps(4), (std::vector<int>{0, 1, 2, 3}));
  rig.request("keepalive");
  EXPECT_TRUE(rig.expect("keepalive"));
}

// Packages that must not be taken, each answered at once with step 11; the
// service is free for other requests afterwards.
TEST(FirmwareUpdate, ABadPackageEndsTheUpdateWithStep11) {
  FirmwareRig pen(kCurrent);
  const std::string folder = fs::path(pen.package_path()).parent_path();
  PackageImages escaping = kPackage;
  escaping.names[3] = "../SB_1.0.1.bin";
  write_package(folder + "/short.bin", kPackage, 10);
  write_package(folder + "/escaping.bin", escaping);
  write_package(folder + "/good.bin", kPackage);
  ASSERT_EQ(mkfifo((folder + "/pipe.bin").c_str(), 0600), 0);
  ASSERT_TRUE(pen.start(folder + "/missing.bin"));
  EXPECT_EQ(pen.steps(1), (std::vector<int>{11}));
  // "%00" decodes to a NUL, behind which the system would find good.bin.
  for (const char* name : {"/short.bin", "/escaping.bin", "/good.bin%00.txt", "/pipe.bin"}) {
    pen.rig().request("ota_start", path_data(folder + name));
    EXPECT_EQ(pen.steps(1), (std::vector<int>{11})) << name;
  }
  EXPECT_FALSE(fs::exists(fs::path(folder).parent_path() / "SB_1.0.1.bin"));
  EXPECT_EQ(pen.update_commands(), 0);
  EXPECT_FALSE(fs::exists(pen.store() + "/ota")) << "nothing was uploaded";
  // The NUL that ended the path is shown, not obeyed.
  EXPECT_EQ(log_levels_in_order(service_log(pen.rig()),
                                {"] firmware update failed: the package " + folder +
                                 "/good.bin\\x00.txt is not usable\n"}),
            std::vector<std::string>{"ERR"});
  pen.rig().request("storage_check");
  EXPECT_TRUE(pen.rig().expect("hck_storage_check")) << "no update is left running";
}

// Whoever can write to the package's folder plants a link under the name of
// an image's scratch file, pointing at a file of the service's user.
TEST(FirmwareUpdate, ALinkPlantedAsAScratchFileIsNotWrittenThrough) {
  FirmwareRig pen(kCurrent);
  TempFolder elsewhere;
  const std::string victim = elsewhere.path() + "/victim";
  std::ofstream(victim) << "victim";
  const std::string folder = fs::path(pen.package_path()).parent_path();
  fs::create_symlink(victim, folder + "/" + kPackage.names[1] + ".part");
  write_package(pen.package_path(), kPackage);
  ASSERT_TRUE(pen.start(pen.package_path()));
  EXPECT_EQ(pen.steps(4), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(read_file(victim), "victim");
  EXPECT_EQ(read_file(pen.store() + "/ota/" + kPackage.names[1]), kPackage.contents[1]);
}

TEST(FirmwareUpdate, ImageNamesWithAFolderAreTakenByTheirLastElement) {
  FirmwareRig pen(kCurrent);
  PackageImages in_folders = kPackage;
  for (std::string& name : in_folders.names) name = "release/" + name;
  write_package(pen.package_path(), in_folders);
  ASSERT_TRUE(pen.start(pen.package_path()));
  EXPECT_EQ(pen.steps(4), (std::vector<int>{0, 1, 2, 3})) << "the pen's names match";
  EXPECT_EQ(pen.update_commands(), 0);
  EXPECT_EQ(read_file(pen.store() + "/ota/" + kPackage.names[2]), kPackage.contents[2]);
}

// While the pen updates its master radio, the client starts again: once
// with a package that fails, once with the same package. Neither may touch
// the running update, which goes on to its end.
TEST(FirmwareUpdate, AStartWhileAnUpdateRunsIsIgnored) {
  FirmwareRig pen("MS_1.0.1.bin,SS_1.0.1.bin,MB_1.0.0.bin,SB_1.0.1.bin", {"--update-ms", "1500"});
  write_package(pen.package_path(), kPackage);
  ASSERT_TRUE(pen.start(pen.package_path()));
  PenRig& rig = pen.rig();
  ASSERT_TRUE(rig.pen_received("cmd 10 2 0 0 0 0 0 0 0 0"));

  rig.request("ota_start", path_data(fs::path(pen.package_path()).parent_path() / "missing.bin"));
  rig.request("ota_start", path_data(pen.package_path()));
  EXPECT_EQ(pen.steps(4), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(rig.pen_received("updated 2 MB_1.0.1.bin"));
  EXPECT_EQ(pen.update_commands(), 2) << "commands 9 and 10 for the master radio alone";
  EXPECT_EQ(rig.pen_count("store 5 /ota"), 1) << "the package went to the pen once";
  EXPECT_TRUE(rig.service().wait_for_output("ota_start ignored: an update is running", 1s));
}

}  // namespace
