// The demo, scripts/run.sh without arguments, driven at a terminal as a
// person would: with the programs of this build, on ports of its own.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <thread>

#include "tests/e2e/recording_support.h"
#include "tests/scripts/terminal.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_peer.h"

using namespace std::chrono_literals;

namespace {

// The dongle's arrival includes the service's reader start-up delay.
constexpr auto kUntilLinked = 30s;
// The demo's own bounds for ending the service and the pen, and some.
constexpr auto kUntilEnded = 40s;

// Three different ports that were free a moment ago.
std::vector<uint16_t> free_ports() {
  std::set<uint16_t> ports;
  while (ports.size() < 3) ports.insert(free_udp_port());
  return {ports.begin(), ports.end()};
}

std::string text_after(const std::string& output, const std::string& start) {
  const size_t at = output.rfind(start);
  if (at == std::string::npos) return "";
  const size_t begin = at + start.size();
  return output.substr(begin, output.find_first_of("\r\n", begin) - begin);
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A recording whose information frame and closing tag were written, so
// that ffprobe reads its exact length rather than estimating it, and that
// ran for `shortest` seconds at least (its last partial block is dropped).
void expect_complete_mp3(const std::string& path, double shortest) {
  constexpr double kBlockSeconds = 0.16;
  SCOPED_TRACE(path);
  const std::string bytes = read_file(path);
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(information_tag(bytes), "Xing");
  EXPECT_EQ(bytes.substr(bytes.size() - 128, 3), "TAG");
  EXPECT_FALSE(duration_is_estimated(path));
  const Mp3Probe probe = probe_mp3(path);
  ASSERT_TRUE(probe.ok);
  EXPECT_GT(probe.duration_s, shortest - kBlockSeconds - kFrameSeconds);
}

// A tursep2 of the user's own, outside the demo, with the given runtime and
// data folders.
struct OwnService {
  OwnService(const std::string& runtime, const std::string& data)
      : data(data),
        process({bin_path("tursep2"), std::to_string(free_udp_port()),
                 std::to_string(free_udp_port()), "0"},
                {"XDG_RUNTIME_DIR=" + runtime, "XDG_DATA_HOME=" + data}) {}
  // It prints its data folder once it holds the single-instance lock.
  bool holds_its_lock() { return process.wait_for_output(data + "\n", 10s); }
  bool runs() { return process.wait(0ms) == -1000; }
  std::string data;
  ChildProcess process;
};

class Demo : public testing::Test {
 protected:
  // The demo at a terminal, in a session whose runtime and data folders are
  // the user's (`user_runtime_`, `user_data_`).
  std::unique_ptr<Terminal> start_demo() {
    return std::make_unique<Terminal>(
        std::vector<std::string>{"/bin/bash", ZELPRA_SOURCE_DIR "/scripts/run.sh"},
        std::vector<std::string>{
            "ZELPRA_DEMO_BIN=" ZELPRA_BIN_DIR, "ZELPRA_DEMO_OUT=" + out_.path(),
            "ZELPRA_DEMO_PORTS=" + std::to_string(ports_[0]) + " " + std::to_string(ports_[1]) +
                " " + std::to_string(ports_[2]),
            "XDG_RUNTIME_DIR=" + user_runtime_.path(), "XDG_DATA_HOME=" + user_data_.path(),
            "TERM=dumb"});
  }
  std::string demo_home() const { return out_.path() + "/demo"; }

  TempFolder out_, user_runtime_, user_data_;
  std::vector<uint16_t> ports_ = free_ports();
};

TEST_F(Demo, StopsWithTheServicesWordsWhenItsServiceCannotStart) {
  struct Case {
    const char* what;
    bool another_demo;  // else a program holds the service's port
    const char* says;
  } cases[] = {
      {"another demo with the same folders", true, "another demo of"},
      {"a program on the service's port", false, "(status 112): it cannot listen on port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder other_data;
    std::unique_ptr<OwnService> other_demo;
    LoopbackUdp squatter;
    if (c.another_demo) {
      std::filesystem::create_directories(demo_home() + "/run");
      std::filesystem::permissions(demo_home(), std::filesystem::perms::owner_all);
      std::filesystem::permissions(demo_home() + "/run", std::filesystem::perms::owner_all);
      other_demo = std::make_unique<OwnService>(demo_home() + "/run", other_data.path());
      ASSERT_TRUE(other_demo->holds_its_lock()) << other_demo->process.out();
    } else {
      std::string error;
      ASSERT_TRUE(squatter.bind(ports_[0], &error)) << error;
    }

    std::unique_ptr<Terminal> demo = start_demo();
    EXPECT_EQ(demo->wait(kUntilEnded), 1) << demo->output();
    const std::string output = demo->output();
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    EXPECT_NE(output.find("  | dravnik service!"), std::string::npos) << "the service's output";
    EXPECT_EQ(output.find("connected to"), std::string::npos) << output;
    if (other_demo) {
      EXPECT_TRUE(other_demo->runs()) << "the other is left alone";
    }
  }
}

// The user's own service, in the user's runtime folder, and the demo's do
// not meet: neither refuses the other, whichever starts first.
TEST_F(Demo, RunsBesideTheUsersOwnServiceAndKeepsItsLogs) {
  auto before = std::make_unique<OwnService>(user_runtime_.path(), user_data_.path());
  ASSERT_TRUE(before->holds_its_lock());
  std::unique_ptr<Terminal> demo = start_demo();
  ASSERT_TRUE(demo->wait_for("connected to 127.0.0.1:" + std::to_string(ports_[0]), 30s))
      << demo->output();
  before->process.send_signal(SIGTERM);
  ASSERT_EQ(before->process.wait(10s), 0);
  OwnService after(user_runtime_.path(), user_data_.path());
  EXPECT_TRUE(after.holds_its_lock()) << after.process.out();

  demo->type("quit\n");
  EXPECT_EQ(demo->wait(kUntilEnded), 0) << demo->output();
  EXPECT_TRUE(after.runs());
  // The demo's logs, in a folder named after the time, and its service's log
  // file stay after it.
  const std::vector<std::filesystem::path> logs(
      std::filesystem::directory_iterator(demo_home() + "/logs"), {});
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(demo->output().find("Its logs stay: " + logs[0].string() + "/"), std::string::npos);
  EXPECT_NE(read_file(logs[0] / "tursep2.log").find("dravnik service!"), std::string::npos);
  EXPECT_NE(read_file(logs[0] / "pensim.log").find("pensim: serial port"), std::string::npos);
  EXPECT_TRUE(file_exists(demo_home() + "/data/zelpra/log/zel_pra_manager.log"));
}

class DemoEnding : public Demo, public testing::WithParamInterface<const char*> {};

// Two recordings, each into a folder of its own; the demo ends during the
// second, which is finished before the service goes.
TEST_P(DemoEnding, DuringARecordingFinishesItAndNamesTheFiles) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  std::unique_ptr<Terminal> demo = start_demo();
  // Recorded sound comes once the pen is linked, when the dongle's arrival
  // is told again with the pen's serial number.
  const std::string arrival = "\"req\":\"hck_dev_arrival\"";
  ASSERT_TRUE(demo->wait_for(arrival, kUntilLinked)) << demo->output();
  const size_t first_arrival = demo->output().find(arrival);
  ASSERT_TRUE(demo->wait_for(arrival, kUntilLinked, first_arrival + 1)) << demo->output();
  // Each recording's file, and how long it must have run at least: from
  // its start seen to its end typed.
  struct Made {
    std::string file;
    double shortest;
  };
  std::vector<Made> made;
  for (const char* end_of_recording : {"stop_recorder\n", GetParam()}) {
    const size_t since = demo->output().size();
    demo->type("record\n");
    ASSERT_TRUE(demo->wait_for("recording to ", 10s, since)) << demo->output();
    const Clock::time_point started = Clock::now();
    std::this_thread::sleep_for(1500ms);
    const Clock::time_point ending = Clock::now();
    demo->type(end_of_recording);
    const bool last = made.size() == 1;
    const bool ended = last ? demo->wait(kUntilEnded) != -1000
                            : demo->wait_for("recorded ", 10s, since);
    ASSERT_TRUE(ended) << demo->output();
    made.push_back({text_after(demo->output().substr(since), "recording to "),
                    seconds(ending - started)});
  }
  EXPECT_EQ(demo->wait(0ms), std::string(GetParam()) == "\x03" ? 130 : 0) << demo->output();

  ASSERT_NE(made[0].file, made[1].file);
  for (const Made& m : made) {
    EXPECT_EQ(m.file.rfind(out_.path() + "/recordings/", 0), 0u) << m.file;
    expect_complete_mp3(m.file, m.shortest);
    EXPECT_NE(demo->output().find("recorded: " + m.file + " ("), std::string::npos)
        << demo->output();
  }
}

INSTANTIATE_TEST_SUITE_P(QuitOrCtrlC, DemoEnding, testing::Values("quit\n", "\x03"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[0] == 'q' ? "Quit" : "CtrlC");
                         });

}  // namespace
