// The service's real Linux backends against a real kernel: pensim is a USB
// gadget on the dummy host controller, so the service finds the dongle as a
// user's machine shows it (hidapi on hidraw, udev, termios on cdc_acm's
// ttyACM). Runs inside the kernel rig (tests/kernel/run.sh) as root;
// anywhere else every test is skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tests/e2e/pen_rig.h"
#include "tests/e2e/recording_support.h"
#include "tests/kernel/dongle_nodes.h"
#include "tests/support/firmware_package_maker.h"
#include "tests/support/mp3_probe.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr char kSerial[] = "SN-KERNEL";
// Plain emulation runs everything several times slower than a real machine.
constexpr auto kSlow = 40s;
constexpr char kRule[] = "/run/udev/rules.d/70-zelpra-pen.rules";
constexpr char kGroupRule[] = "/run/udev/rules.d/71-zelpra-pen-plugdev.rules";
// Debian's nobody, and the plugdev group the seat-less rule gives the nodes
// to.
constexpr int kNobody = 65534, kNoGroup = 65534, kPlugdev = 46;

// pensim's built-in signal: 440 Hz at 12000 on the left, 1000 Hz on the right.
constexpr double kLeftHz = 440, kLeftAmplitude = 12000, kRightHz = 1000;

PenRig::Options gadget(std::vector<std::string> pensim_args = {},
                       const std::string& service = "tursep2") {
  PenRig::Options options;
  options.pensim_args = {"--serial", kSerial};
  options.pensim_args.insert(options.pensim_args.end(), pensim_args.begin(), pensim_args.end());
  options.service = service;
  options.gadget = "zelpra";
  return options;
}

PenRig::Options as_nobody(PenRig::Options options) {
  options.service_uid = kNobody;
  options.service_gid = kNoGroup;
  options.service_groups = {kPlugdev};
  return options;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Runs `argv` and waits for its exit status (-1000: it did not end).
int run(const std::vector<std::string>& argv) {
  ChildProcess child(argv, {});
  return child.wait(20s);
}

// The first input report that arrives on hidraw `node` within `timeout`.
std::string read_report(int fd, std::chrono::milliseconds timeout) {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return "";
  char report[64];
  const ssize_t n = read(fd, report, sizeof report);
  return n > 0 ? std::string(report, static_cast<size_t>(n)) : "";
}

class KernelRig : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/sys/class/udc/dummy_udc.0") || !fs::exists(kRule)) {
      GTEST_SKIP() << "not inside the kernel rig (no dummy USB controller or udev rule)";
    }
  }
};

TEST_F(KernelRig, TheServiceOpensTheVendorHidrawNodeAndThePenAnswersThroughIt) {
  PenRig rig(gadget());
  ASSERT_TRUE(rig.wait_until_linked(kSerial, kSlow)) << rig.service().out();

  const std::vector<HidrawNode> nodes = dongle_hidraw_nodes();
  ASSERT_EQ(nodes.size(), 2u) << "a keyboard and the vendor collection";
  EXPECT_FALSE(nodes[0].vendor) << "the keyboard is the first interface";
  EXPECT_TRUE(nodes[1].vendor);
  std::cout << "hidraw nodes: vendor " << nodes[1].node << ", keyboard " << nodes[0].node
            << std::endl;
  const std::vector<std::string> open = open_device_nodes(rig.service().pid());
  EXPECT_TRUE(contains(open, nodes[1].node)) << "the service opened the vendor collection";
  EXPECT_FALSE(contains(open, nodes[0].node)) << "and never the keyboard";

  rig.request("dev_status");
  const auto status = rig.expect("hck_dev_status", kSlow);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["data"]["battery"], 80);
  EXPECT_EQ((*status)["data"]["signal"], 50);
  rig.request("storage_check");
  const auto storage = rig.expect("hck_storage_check", kSlow);
  ASSERT_TRUE(storage);
  EXPECT_EQ((*storage)["data"]["used"], 1024);
  EXPECT_EQ((*storage)["data"]["remain"], 7168);
  EXPECT_TRUE(rig.pen_received("cmd 1 1", 1, kSlow)) << "the serial number was asked for";
}

TEST_F(KernelRig, ThePageKeysArriveOnTheKeyboardNode) {
  PenRig rig(gadget());
  ASSERT_TRUE(rig.wait_until_linked(kSerial, kSlow));
  const std::vector<HidrawNode> nodes = dongle_hidraw_nodes();
  ASSERT_EQ(nodes.size(), 2u);
  const int keys = ::open(nodes[0].node.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(keys, 0);
  rig.pen("page-key next\n");
  const std::string press = read_report(keys, kSlow);
  ::close(keys);
  ASSERT_EQ(press.size(), 8u) << "a boot keyboard report";
  EXPECT_EQ(uint8_t(press[2]), 0x4E) << "Page Down";
}

TEST_F(KernelRig, ArrivalAndRemovalComeFromUdevAsTheGadgetIsUnboundAndBound) {
  PenRig rig(gadget());
  ASSERT_TRUE(rig.wait_until_linked(kSerial, kSlow));
  const std::string tty = dongle_tty_node();
  EXPECT_FALSE(tty.empty());
  std::cout << "ttyACM node: " << tty << std::endl;

  rig.pen("unplug\n");
  EXPECT_TRUE(rig.expect("hck_dev_remove", kSlow));
  EXPECT_TRUE(rig.service().wait_for_output("usb remove", kSlow)) << "udev's removal";
  rig.forget_messages();
  rig.pen("plug\n");
  EXPECT_TRUE(rig.wait_until_linked(kSerial, kSlow)) << "opened again after udev's arrival";
  rig.request("dev_status");
  EXPECT_TRUE(rig.expect("hck_dev_status", kSlow));
}

class KernelRecording : public KernelRig {
 protected:
  void SetUp() override {
    KernelRig::SetUp();
    if (IsSkipped()) return;
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(rig_.wait_until_linked(kSerial, kSlow));
  }
  bool start(const Folder& folder) {
    rig_.request("start_recorder", record_request(folder.encoded));
    return rig_.expect("start_recorder", kSlow).has_value();
  }
  int64_t stop() {
    rig_.request("stop_recorder");
    return number(rig_.expect("stop_recorder", kSlow), "recordLength");
  }
  PenRig rig_{gadget()};
};

TEST_F(KernelRecording, ThePensAudioThroughHidrawEndsAsAnMp3WithTheToneAtItsFrequency) {
  Folder folder(rig_);
  ASSERT_TRUE(start(folder));
  EXPECT_TRUE(rig_.pen_received("cmd 8 2", 1, kSlow)) << "the pen is asked to stream";
  wait(6000ms);
  const int64_t length = stop();
  // On an emulated machine shared with other work some of the stream is
  // lost before the service reads it (the pen drops what the host does not
  // poll for in time), which shortens the file; most of it must arrive.
  EXPECT_GT(length, 3000);
  std::cout << "recorded " << length << " ms of 6000" << std::endl;

  expect_recorder_mp3(folder.mp3(), length);
  const std::vector<int16_t> pcm = decode_mp3(folder.mp3());
  ASSERT_GT(pcm.size(), 32000u);
  const size_t begin = 8000, end = pcm.size() - 8000;
  const double left = tone_amplitude(pcm, begin, end, kLeftHz);
  std::cout << "440 Hz amplitude " << left << " of " << kLeftAmplitude << std::endl;
  // Audio that arrived too late is silence in the file, which lowers the
  // mean; the tone must still be there, and
  // nothing at the other microphone's frequency or between the two.
  EXPECT_GT(left, kLeftAmplitude * 0.7);
  EXPECT_LT(left, kLeftAmplitude * 1.1);
  EXPECT_LT(tone_amplitude(pcm, begin, end, kRightHz), left * 0.03);
  EXPECT_LT(tone_amplitude(pcm, begin, end, 700), left * 0.03);
}

TEST_F(KernelRecording, PullingTheDongleMidRecordingLeavesAFileThatKeepsTime) {
  Folder folder(rig_);
  ASSERT_TRUE(start(folder));
  wait(1500ms);
  rig_.pen("unplug\n");
  EXPECT_TRUE(rig_.expect("hck_dev_remove", kSlow));
  wait(1500ms);
  const int64_t length = stop();
  EXPECT_GT(length, 2500);
  const Mp3Probe probe = probe_mp3(folder.mp3());
  ASSERT_TRUE(probe.ok);
  EXPECT_NEAR(probe.duration_s, length / 1000.0, kFrameSeconds + 0.001) << "silence fills the gap";
}

// A firmware package and a pen with its own file store, for updates over
// the dongle's real serial port.
class KernelFirmware : public KernelRig {
 protected:
  KernelFirmware() {
    fs::create_directories(store_);
    fs::create_directories(folder_.path() + "/fw");
  }
  PenRig::Options pen_options(const std::string& versions) {
    return gadget({"--versions", versions, "--store", store_}, "tursep2_quick_firmware");
  }
  // Links by USB and radio, learns the pen's versions and starts the update.
  bool start(PenRig& rig) {
    if (!rig.wait_until_linked(kSerial, kSlow)) return false;
    // The update needs the radio link too, which the pen reports with its
    // status.
    rig.request("dev_status");
    if (!rig.expect("hck_ble_linked", kSlow)) return false;
    rig.request("ota_version_check");
    if (!rig.expect("hck_ota_version", kSlow)) return false;
    Json::Value data(Json::objectValue);
    data["data_path"] = package_;
    rig.request("ota_start", data);
    return true;
  }
  int next_step(PenRig& rig, std::chrono::milliseconds timeout = kSlow) {
    const auto message = rig.expect("hck_ota_progress", timeout);
    return message ? (*message)["data"]["step"].asInt() : -1;
  }

  TempFolder folder_;
  const std::string store_ = folder_.path() + "/store";
  const std::string package_ = folder_.path() + "/fw/pkg.bin";
};

TEST_F(KernelFirmware, TheImagesReachThePensStoreOverCdcAcm) {
  const PackageImages images;
  write_package(package_, images);
  ASSERT_TRUE(file_exists(package_));
  PenRig rig(pen_options("MS_1.0.1.bin,SS_1.0.1.bin,MB_1.0.1.bin,SB_1.0.1.bin"));
  ASSERT_TRUE(start(rig));
  std::vector<int> steps;
  for (int i = 0; i < 4; ++i) steps.push_back(next_step(rig));
  EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3}))
      << rig.simulator().out() << rig.simulator().err() << rig.service().out();
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(read_file(store_ + "/ota/" + images.names[i]), images.contents[i]) << images.names[i];
  }
  EXPECT_TRUE(rig.pen_received("store 1 /ota", 1, kSlow)) << "the folder was listed at the end";
}

TEST_F(KernelFirmware, PullingTheDongleMidUploadFailsTheUpdate) {
  PackageImages images;
  for (std::string& image : images.contents) image.assign(400000, 'x');
  write_package(package_, images);
  ASSERT_TRUE(file_exists(package_));
  PenRig rig(pen_options("MS_1.0.0.bin,SS_1.0.0.bin,MB_1.0.0.bin,SB_1.0.0.bin"));
  ASSERT_TRUE(start(rig));
  ASSERT_TRUE(rig.pen_received("store 3 /ota/MS_1.0.1.bin -1 400000 1", 1, kSlow))
      << rig.simulator().out() << rig.simulator().err() << rig.service().out();
  EXPECT_EQ(tty_speed(dongle_tty_node()), unsigned(B115200))
      << "the service opens the port at 9600 and switches it to 115200";
  rig.pen("unplug\n");
  EXPECT_EQ(next_step(rig, 2 * kSlow), 11)
      << rig.simulator().out() << rig.simulator().err() << rig.service().out();
  EXPECT_FALSE(file_exists(store_ + "/ota/SB_1.0.1.bin")) << "the upload stopped";
  rig.request("keepalive");
  EXPECT_TRUE(rig.expect("keepalive", kSlow)) << "the service goes on";
}

// The seat-less rule, which the rig installs as an administrator would,
// gives the dongle's nodes to plugdev: on a machine without a seat (no
// logind here) the uaccess tag alone leaves them to root.
TEST_F(KernelRig, ANonRootUserOpensTheDongleThroughTheGroupRule) {
  PenRig rig(as_nobody(gadget()));
  ASSERT_TRUE(rig.wait_until_linked(kSerial, kSlow)) << rig.service().out() << rig.service().err();
  for (const HidrawNode& hidraw : dongle_hidraw_nodes()) {
    struct stat st{};
    ASSERT_EQ(stat(hidraw.node.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, unsigned(kPlugdev)) << hidraw.node;
    EXPECT_EQ(st.st_mode & 0777, 0660u) << hidraw.node;
    EXPECT_TRUE(contains(udev_tags(hidraw.node), "uaccess")) << hidraw.node;
  }
  const std::string tty = dongle_tty_node();
  ASSERT_FALSE(tty.empty());
  EXPECT_TRUE(contains(udev_tags(tty), "uaccess"));
  const std::string nobody = "--reuid=" + std::to_string(kNobody);
  const std::string group = "--regid=" + std::to_string(kNoGroup);
  EXPECT_EQ(run({"/usr/bin/setpriv", nobody, group, "--groups=46", "--", "/usr/bin/test", "-r", tty, "-a", "-w", tty}), 0)
      << "the serial port opens for plugdev";
  EXPECT_NE(run({"/usr/bin/setpriv", nobody, group, "--clear-groups", "--", "/usr/bin/test", "-w", tty}), 0)
      << "and not for someone outside it";
}

// Replaces an installed rule with `text` (nothing when empty) for as long as
// it lives, and puts the original back afterwards.
class ReplacedRule {
 public:
  ReplacedRule(const char* path, const std::string& text) : path_(path), original_(read_file(path)) {
    install(text);
  }
  ~ReplacedRule() { install(original_); }

 private:
  void install(const std::string& text) const {
    if (text.empty()) {
      ::unlink(path_);
    } else {
      std::ofstream(path_, std::ios::trunc) << text;
    }
    run({"/usr/bin/udevadm", "control", "--reload"});
  }
  const char* const path_;
  const std::string original_;
};

// The same rule for another vendor.
std::string for_another_vendor(const char* path) {
  std::string text = read_file(path);
  for (size_t at; (at = text.find("28e9")) != std::string::npos;) text.replace(at, 4, "28e8");
  return text;
}

// The shipped rule gives the dongle to the seat's user alone: without the
// group rule, plugdev members get nothing.
TEST_F(KernelRig, TheSeatRuleAloneGivesNoGroupAccess) {
  ReplacedRule no_group_rule(kGroupRule, "");
  PenRig rig(gadget());
  ASSERT_TRUE(rig.wait_until_linked(kSerial, kSlow)) << rig.service().out() << rig.service().err();
  const std::vector<HidrawNode> nodes = dongle_hidraw_nodes();
  ASSERT_FALSE(nodes.empty());
  for (const HidrawNode& hidraw : nodes) {
    struct stat st{};
    ASSERT_EQ(stat(hidraw.node.c_str(), &st), 0);
    EXPECT_NE(st.st_gid, unsigned(kPlugdev)) << hidraw.node;
    EXPECT_EQ(st.st_mode & 0077, 0u) << hidraw.node;
    EXPECT_TRUE(contains(udev_tags(hidraw.node), "uaccess")) << hidraw.node;
  }
}

TEST_F(KernelRig, WithoutAMatchingRuleANonRootUserCannotOpenTheDongle) {
  ReplacedRule foreign(kRule, for_another_vendor(kRule));
  ReplacedRule foreign_group(kGroupRule, for_another_vendor(kGroupRule));
  PenRig rig(as_nobody(gadget()));
  EXPECT_TRUE(rig.expect("hck_dev_init_failure", kSlow));
  EXPECT_TRUE(rig.service().wait_for_output("cannot open dev!", kSlow))
      << rig.service().out() << rig.service().err();
}

}  // namespace
