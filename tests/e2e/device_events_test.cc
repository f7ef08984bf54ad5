/*
 * End-to-end tests of device events: each PenRig starts the service with a simulated pen set up by
 * command-line options. A test sends client requests, checks the commands the pen received
 * (written as "cmd" lines), and checks the notifications and their data.
 */
#include <gtest/gtest.h>

#include "tests/e2e/pen_rig.h"

using namespace std::chrono_literals;

namespace {
Json::Value data_of(const std::optional<Json::Value>& message) {
  // A missing message becomes the string "missing", so a failed wait shows up as a value mismatch
  // instead of dereferencing an empty optional.
  return message ? (*message)["data"] : Json::Value("missing");
}
Json::Value object(std::initializer_list<std::pair<const char*, Json::Value>> members) {
  // Builds a JSON object from name and value pairs for whole-object comparisons.
  Json::Value value(Json::objectValue);
  for (const auto& m : members) value[m.first] = m.second;
  return value;
}
}  // namespace

TEST(DeviceEvents, ArrivalStatusRemovalAndReturnOfTheDongle) {
  PenRig rig({{"--serial", "SN-E2E", "--battery", "77", "--signal", "40"}});
  ASSERT_TRUE(rig.wait_until_linked("SN-E2E"));

  rig.request("dev_status");
  EXPECT_TRUE(rig.pen_received("cmd 4"));
  EXPECT_TRUE(rig.expect("hck_ble_linked"));
  EXPECT_EQ(data_of(rig.expect("hck_dev_status")),
            object({{"battery", 77}, {"signal", 40}, {"recordState", false}}));
  // The serial was read once at link time; the status request sends only command 4.
  EXPECT_EQ(rig.pen_count("cmd 1 1"), 1) << "the serial number is known already";

  rig.pen("unplug\n");
  EXPECT_TRUE(rig.expect("hck_dev_remove"));
  EXPECT_TRUE(rig.service().wait_for_output("usb remove\n", 5s));
  rig.request("dev_status");
  // Once the dongle is removed, status and storage are reported as zeros.
  EXPECT_EQ(data_of(rig.expect("hck_dev_status")),
            object({{"battery", 0}, {"signal", 0}, {"recordState", false}}));
  rig.request("storage_check");
  EXPECT_EQ(data_of(rig.expect("hck_storage_check")), object({{"used", 0}, {"remain", 0}}));

  rig.pen("plug\n");
  EXPECT_TRUE(rig.wait_until_linked("SN-E2E")) << "the connection reopens after a replug";
  // After the replug, the serial is queried again.
  EXPECT_EQ(rig.pen_count("cmd 1 1"), 2);
}

TEST(DeviceEvents, StatusReportsDriveTheRadioLinkNotification) {
  PenRig rig({{"--serial", "SN1"}});
  ASSERT_TRUE(rig.wait_until_linked("SN1"));

  rig.pen("signal 50\nsignal 50\n");
  EXPECT_EQ(rig.count("hck_dev_status", 2s), 2);
  // Two identical status reports produce two status notifications but only one link notification.
  EXPECT_EQ(rig.count("hck_ble_linked", 0ms), 1);

  rig.pen("signal 0\nsignal 30\n");
  EXPECT_EQ(rig.count("hck_dev_status", 2s), 2);
  EXPECT_EQ(rig.count("hck_ble_linked", 0ms), 1) << "a link that came back is announced again";

  rig.pen("link down\nlink up\n");
  EXPECT_EQ(rig.count("hck_ble_linked", 2s), 1);
}

TEST(DeviceEvents, VersionCheckStorageAndKeysBecomeNotifications) {
  PenRig rig({{"--serial", "SN2", "--used", "4096", "--remain", "-5", "--versions",
               "A_1.2.bin,B_1.10.bin,C_1.3.bin,D_0.9.bin"}});
  ASSERT_TRUE(rig.wait_until_linked("SN2"));

  rig.request("ota_version_check");
  EXPECT_EQ(data_of(rig.expect("hck_ota_version")),
            object({{"version", "1.3"}, {"title", "D_0.9.bin"}}));
  // One version query is sent to the pen for each of the four listed files.
  for (const char* cmd : {"cmd 2 0", "cmd 2 1", "cmd 2 2", "cmd 2 3"}) {
    EXPECT_EQ(rig.pen_count(cmd), 1) << cmd;
  }

  rig.request("storage_check");
  EXPECT_TRUE(rig.pen_received("cmd 5"));
  // The pen's used and remain values come back unchanged, the negative remain included.
  EXPECT_EQ(data_of(rig.expect("hck_storage_check")), object({{"used", 4096}, {"remain", -5}}));

  rig.pen("record-key start\nrecord-key stop\nrecord-key lost\nvoice-key start\nvoice-key stop\n");
  for (const char* name : {"hck_start_recorder", "hck_stop_recorder", "hck_dev_loss",
                           "hck_start_orna", "hck_stop_orna"}) {
    EXPECT_TRUE(rig.expect(name, 5s)) << name;
  }
}

TEST(DeviceEvents, CdromLaserAndFirmwareRequests) {
  PenRig rig({{"--serial", "SN3"}});
  ASSERT_TRUE(rig.wait_until_linked("SN3"));

  rig.request("cdrom_switch", object({{"type", 1}}));
  // Type 2, a string type and a missing type send nothing to the pen; only types 0 and 1 are sent,
  // each once.
  rig.request("cdrom_switch", object({{"type", 2}}));
  rig.request("cdrom_switch", object({{"type", "one"}}));
  rig.request("cdrom_switch");
  rig.request("cdrom_switch", object({{"type", 0}}));
  // Requests run side by side on the pool: either may reach the pen first.
  EXPECT_TRUE(rig.pen_received("cmd 22 0"));
  EXPECT_TRUE(rig.pen_received("cmd 22 1"));
  EXPECT_EQ(rig.pen_count("cmd 22 1"), 1);
  EXPECT_EQ(rig.pen_count("cmd 22 2"), 0);

  // The pen's radio link was never reported up: no firmware update.
  rig.request("ota_start", object({{"data_path", "/tmp/fw.bin"}}));
  EXPECT_EQ(data_of(rig.expect("hck_ota_progress")), object({{"step", 12}}));

  // After a laser request with type -1, the keepalive answer shows the service is still running.
  rig.request("laser_switch", object({{"type", -1}, {"preview", 0}}));
  rig.request("keepalive");
  EXPECT_TRUE(rig.expect("keepalive")) << "the service is still answering";
}

TEST(DeviceEvents, AppExitStopsTheLinkAndTheSilentClientEndsTheProcess) {
  // The pen starts unplugged, and the quick-timer build ends the process soon after its client
  // goes silent.
  PenRig rig({{"--unplugged"}, "tursep2_quick_timers"});
  rig.request("app_exit");
  EXPECT_EQ(data_of(rig.expect("hck_dev_status")),
            object({{"battery", 0}, {"signal", 0}, {"recordState", false}}));
  EXPECT_TRUE(rig.service().wait_for_output("Server Socketreleased\n", 5s));
  // After app_exit the process ends by itself and exits with status 113.
  EXPECT_EQ(rig.service().wait(20s), 113);
}
