// Gain control on the way into the MP3 file, measured on the decoded file.
#include <gtest/gtest.h>

#include <string>

#include "audio/encoder/lame_mp3_encoder.h"
#include "tests/audio/mp3_test_support.h"
#include "tests/audio/speech_like_signal.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr size_t kBlock = LameMp3Encoder::kBlockSamples;
// One second of samples at 16 kHz.
constexpr size_t kSecond = 16000;

class Mp3GainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/install-deps.sh)";
  }
  // Records `pcm` and returns what the console got and the decoded file.
  Decoded record(LameMp3Encoder& encoder, const Samples& pcm, bool gain,
                 std::string* console) {
    const std::string path = folder.path() + "/audio.mp3";
    encoder.set_file(path, gain);
    EXPECT_EQ(encoder.open(), 0);
    // Only output printed while encoding is captured; open and close run outside the capture.
    testing::internal::CaptureStdout();
    encode_in_chunks(encoder, pcm, {512});
    *console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(encoder.close(), 0);
    EXPECT_EQ(read_layout(read_file(path)).error, "");
    return decode_mp3(path);
  }

  TempFolder folder;
  // Five seconds of the speech-like signal at level -40, shared by the tests; whole rounds it down
  // to full blocks.
  const Samples quiet = speech_like_signal(5 * kSecond, -40);
  const size_t whole = quiet.size() / kBlock * kBlock;
};

// The gain control adds about 6 dB at once and then climbs about 1 dB a
// second while it hears speech.
TEST_F(Mp3GainTest, GainControlRaisesQuietSpeech) {
  LameMp3Encoder encoder;
  std::string console;
  const Decoded decoded = record(encoder, quiet, true, &console);
  EXPECT_EQ(console, "");
  EXPECT_EQ(decoded.errors, "");
  ASSERT_GE(decoded.pcm.size(), whole);
  // Only the last second is measured, after the gain has had four seconds to climb.
  const size_t last_second = whole - kSecond;
  const double in_db = rms_db(quiet.data() + last_second, kSecond);
  const double out_db = rms_db(decoded.pcm.data() + last_second, kSecond);
  // At least 8 dB louder, yet below 0 dBFS, and still correlated above 0.9 with the input.
  EXPECT_GT(out_db, in_db + 8) << "in " << in_db << " dBFS, out " << out_db << " dBFS";
  EXPECT_LT(out_db, 0);
  EXPECT_GT(correlation(decoded.pcm.data() + last_second, quiet.data() + last_second, kSecond),
            0.9);
}

TEST_F(Mp3GainTest, WithoutGainControlTheLevelStays) {
  LameMp3Encoder encoder;
  std::string console;
  const Decoded decoded = record(encoder, quiet, false, &console);
  ASSERT_GE(decoded.pcm.size(), whole);
  const double in_db = rms_db(quiet.data(), whole);
  // Without gain control, the level over the whole file stays within 0.5 dB of the input.
  EXPECT_NEAR(rms_db(decoded.pcm.data(), whole), in_db, 0.5);
  EXPECT_GT(correlation(decoded.pcm.data(), quiet.data(), whole), 0.9);
}

class FailingGainControl : public GainControl {
 public:
  bool process(const int16_t*, int16_t* out, size_t samples) override {
    // A constant output would move the measured level, so any use of this block would show.
    std::fill(out, out + samples, int16_t{12345});  // what must not reach the file
    return false;
  }
};

TEST_F(Mp3GainTest, FailedGainControlSaysSoAndKeepsTheBlockUnchanged) {
  LameMp3Encoder encoder(std::make_unique<FailingGainControl>());
  std::string console;
  const Decoded decoded = record(encoder, quiet, true, &console);
  std::string expected;
  // One message per whole block, since each failing block is reported; the level check below shows
  // the unprocessed samples were encoded.
  for (size_t block = 0; block < whole / kBlock; ++block) expected += "failed in WebRtcAgc_Process\n";
  EXPECT_EQ(console, expected);
  ASSERT_GE(decoded.pcm.size(), whole);
  EXPECT_NEAR(rms_db(decoded.pcm.data(), whole), rms_db(quiet.data(), whole), 0.5);
}

}  // namespace
