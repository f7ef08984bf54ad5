/*
 * Checks that the ALSA wave recorder captures the right bytes by replaying a known buffer through
 * a file-backed capture device: order, stop and restart, refused devices and formats, and which
 * device name the settings file selects. FileCaptureDevice is a process-wide singleton that writes
 * an ALSA configuration and points ALSA_CONFIG_PATH at it. The fixture obtains it as a member,
 * before any fixture test builds a recorder, and rewrites its raw file in SetUp. read_bytes
 * gathers the recorder's output until enough has arrived. ScopedEnv redirects HOME and
 * XDG_CONFIG_HOME so that settings lookups land in temporary folders.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "audio/capture/wave_recorder.h"
#include "tests/audio/eventually.h"
#include "tests/support/temp_folder.h"

namespace {

// A capture device that plays a raw file: ALSA's file plugin over the null
// device, defined in a configuration of the test's own. ALSA reads its
// configuration once per process, so the device is set up once, before the
// first ALSA call, and every test plays through the same file.
class FileCaptureDevice {
 public:
  // The PCM name the generated configuration defines; passing it as the device makes a recorder
  // open the file plugin rather than real hardware.
  static constexpr const char* kName = "zelpra_test_capture";

  static FileCaptureDevice& get() {
    // A function-local static is built on the first call only, so the configuration and the
    // environment variable are set once per process, as ALSA requires.
    static FileCaptureDevice device;
    return device;
  }

  void play(const std::vector<uint8_t>& bytes) {
    // Truncates and rewrites the whole input file, so every test replays the same bytes from the
    // start.
    std::ofstream(infile_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

 private:
  // folder_ is declared before infile_, so it is already built when infile_'s initializer reads
  // its path; swapping the two declarations would break this.
  FileCaptureDevice() : infile_(folder_.path() + "/capture.raw") {
    const std::string config = folder_.path() + "/asoundrc";
    // Including alsa.conf first keeps ALSA's standard definitions, such as the null plugin,
    // available; the block then adds a PCM that reads infile_ and sends playback to /dev/null.
    std::ofstream(config) << "<confdir:alsa.conf>\n"
                          << "pcm." << kName << " {\n"
                          << "  type file\n"
                          << "  slave.pcm \"null\"\n"
                          << "  infile \"" << infile_ << "\"\n"
                          << "  file \"/dev/null\"\n"
                          << "  format \"raw\"\n"
                          << "}\n";
    // Overwrites any value already set; ALSA only reads this path when it first loads its
    // configuration.
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  }

  TempFolder folder_;
  std::string infile_;
};

// Half a second of 16 kHz mono noise.
std::vector<uint8_t> recording() {
  // At 16 bits mono, 16000 bytes are 8000 samples, which is half a second at 16 kHz.
  std::vector<uint8_t> bytes(16000);
  uint32_t state = 12345;
  for (auto& byte : bytes) {
    // A fixed seed and a linear congruential step give identical content on every call; each byte
    // takes bits 16 to 23 of the state.
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 16);
  }
  return bytes;
}

// Reads 1000-byte chunks until `n` bytes have come.
std::vector<uint8_t> read_bytes(ITovinSoundRecorder& recorder, size_t n) {
  std::vector<uint8_t> collected;
  unsigned char chunk[1000];
  eventually([&] {
    int got = 0;
    // Each try appends exactly the `got` bytes that one read returned, so a read of nothing adds
    // nothing.
    recorder.read(chunk, sizeof chunk, &got);
    collected.insert(collected.end(), chunk, chunk + got);
    return collected.size() >= n;
  });
  return collected;
}

class WaveRecorderTest : public testing::Test {
 protected:
  void SetUp() override { device.play(content); }

  FileCaptureDevice& device = FileCaptureDevice::get();
  const std::vector<uint8_t> content = recording();
};

TEST_F(WaveRecorderTest, CapturesTheDeviceInOrderAndStopEmptiesTheBuffer) {
  CWaveRecorder recorder(platform::default_env(), 16000, 16, 1, FileCaptureDevice::kName);
  EXPECT_FALSE(recorder.is_active());
  ASSERT_TRUE(recorder.start());
  // Byte-for-byte equality shows the data arrived in order, with nothing dropped or repeated.
  EXPECT_EQ(read_bytes(recorder, content.size()), content);
  EXPECT_TRUE(recorder.is_active());

  recorder.stop();
  EXPECT_TRUE(recorder.is_active());  // audio has come: stays true
  unsigned char out[1];
  int got = -1;
  // After stop, a read yields nothing at all: any buffered audio was discarded.
  EXPECT_EQ(recorder.read(out, 1, &got), 0);
  EXPECT_EQ(got, 0);
}

TEST_F(WaveRecorderTest, StartsAgainAfterStop) {
  CWaveRecorder recorder(platform::default_env(), 16000, 16, 1, FileCaptureDevice::kName);
  ASSERT_TRUE(recorder.start());
  // Only half the content is consumed here, so leftovers from this run would show up in the second
  // comparison.
  read_bytes(recorder, 8000);
  recorder.stop();

  ASSERT_TRUE(recorder.start());
  EXPECT_EQ(read_bytes(recorder, content.size()), content);  // nothing left from the first run
  recorder.stop();
}

struct RefusedCase {
  const char* device;
  int bits;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.device << ", " << c.bits << " bits"; }

class WaveRecorderRefused : public WaveRecorderTest,
                            public testing::WithParamInterface<RefusedCase> {};

TEST_P(WaveRecorderRefused, StartFailsAndTheRecorderStaysStopped) {
  // The cases are an unknown device, 0 bits and 12 bits; starting twice shows that a failed start
  // leaves nothing half-open.
  CWaveRecorder recorder(platform::default_env(), 16000, GetParam().bits, 1, GetParam().device);
  EXPECT_FALSE(recorder.start());
  EXPECT_FALSE(recorder.start());
  EXPECT_FALSE(recorder.is_active());
  unsigned char out[4];
  EXPECT_EQ(recorder.read(out, sizeof out, nullptr), 0);
  recorder.stop();
}

INSTANTIATE_TEST_SUITE_P(Cases, WaveRecorderRefused,
                         testing::Values(RefusedCase{"zelpra_no_such_device", 16},
                                         RefusedCase{FileCaptureDevice::kName, 0},
                                         RefusedCase{FileCaptureDevice::kName, 12}));

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    // Saves any previous value first, so the destructor can restore it, or unset the variable if
    // there was none.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Keeps only the pointer, so callers must pass a name that outlives the object, as the string
  // literals used here do.
  const char* name_;
  std::optional<std::string> old_;
};

struct SettingCase {
  const char* what;
  bool xdg;  // false: the file sits under $HOME/.config
  const char* settings;  // null: no file
  const char* device;
};

void PrintTo(const SettingCase& c, std::ostream* os) {
  *os << c.what << " gives " << c.device;
}

class CaptureDeviceSetting : public testing::TestWithParam<SettingCase> {};

TEST_P(CaptureDeviceSetting, NamesTheDeviceOrLeavesTheDefault) {
  const SettingCase c = GetParam();
  TempFolder home;
  const std::string config = home.path() + (c.xdg ? "/xdg" : "/.config");
  // When xdg is false the variable is unset, so the lookup must fall back to $HOME/.config.
  ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg ? std::optional<std::string>(config) : std::nullopt);
  ScopedEnv home_env("HOME", home.path());
  if (c.settings) {
    std::filesystem::create_directories(config + "/zelpra");
    std::ofstream(config + "/zelpra/settings.ini") << c.settings;
  }
  // For example, "empty value" finds the key, but because its value is blank it still gives
  // "default".
  EXPECT_EQ(CWaveRecorder(platform::default_env(), 16000, 16, 1).device(), c.device);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureDeviceSetting,
    testing::Values(
        SettingCase{"no file", true, nullptr, "default"},
        SettingCase{"XDG_CONFIG_HOME", true, "[audio]\ncapture_device = hw:1,0\n", "hw:1,0"},
        SettingCase{"HOME", false, "[audio]\ncapture_device=plughw:2\n", "plughw:2"},
        SettingCase{"other section", true, "[logger]\ncapture_device = hw:1,0\n", "default"},
        SettingCase{"empty value", true, "[audio]\ncapture_device =\n", "default"}));

TEST_F(WaveRecorderTest, RecorderFromTheFactoryCapturesTheConfiguredDevice) {
  TempFolder config;
  ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
  std::filesystem::create_directories(config.path() + "/zelpra");
  std::ofstream(config.path() + "/zelpra/settings.ini")
      << "[audio]\ncapture_device = " << FileCaptureDevice::kName << "\n";

  const auto recorder = create_sound_recorder(platform::default_env(), 16000, 16, 1);
  ASSERT_TRUE(recorder);
  ASSERT_TRUE(recorder->start());
  EXPECT_EQ(read_bytes(*recorder, content.size()), content);
  recorder->stop();
}

}  // namespace
