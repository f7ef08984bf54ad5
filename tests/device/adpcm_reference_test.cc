// The decoder against an independent one: sox encodes a synthetic stereo
// signal as WAVE IMA ADPCM and decodes it again; our decoding of the same
// blocks must match sox's sample for sample.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/audio_block_assembler.h"
#include "device/ima_adpcm.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

using namespace std::chrono_literals;

namespace {

uint32_t le32(const std::string& s, size_t at) {
  return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8 | uint8_t(s[at + 2]) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

struct ImaWave {
  size_t block_align = 0;
  std::string data;  // whole blocks only
};

ImaWave parse_ima_wave(const std::string& file) {
  ImaWave wave;
  for (size_t at = 12; at + 8 <= file.size();) {
    const std::string id = file.substr(at, 4);
    const size_t size = le32(file, at + 4);
    if (id == "fmt ") wave.block_align = uint8_t(file[at + 20]) | uint8_t(file[at + 21]) << 8;
    if (id == "data") wave.data = file.substr(at + 8, size);
    at += 8 + size + (size & 1);
  }
  if (wave.block_align) wave.data.resize(wave.data.size() / wave.block_align * wave.block_align);
  return wave;
}

std::vector<int16_t> as_samples(const std::string& raw) {
  std::vector<int16_t> samples(raw.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(uint8_t(raw[2 * i]) | uint8_t(raw[2 * i + 1]) << 8);
  }
  return samples;
}

void run_sox(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"/usr/bin/env", "sox"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess sox(argv, {});
  ASSERT_EQ(sox.wait(60s), 0) << sox.err();
}

// Encodes two seconds of a loud sweep on the left and noise that fades in
// and out on the right (so the step index roams its whole range), and
// decodes the file again.
class SoxReference : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string wav = folder_.path() + "/signal.wav";
    const std::string raw = folder_.path() + "/decoded.raw";
    ASSERT_NO_FATAL_FAILURE(run_sox({"-n", "-r", "16000", "-c", "2", "-e", "ima-adpcm", wav,
                                     "synth", "2", "sine", "50-7000", "whitenoise", "remix",
                                     "1", "2v0.9", "tremolo", "1", "100", "gain", "-n",
                                     "-0.1"}));
    ASSERT_NO_FATAL_FAILURE(
        run_sox({wav, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw}));
    wave_ = parse_ima_wave(read_file(wav));
    reference_ = as_samples(read_file(raw));
    ASSERT_GT(wave_.block_align, kAudioBlockBytes);
    ASSERT_GE(wave_.data.size() / wave_.block_align, 50u);
  }

  size_t blocks() const { return wave_.data.size() / wave_.block_align; }
  const uint8_t* block(size_t index) const {
    return reinterpret_cast<const uint8_t*>(wave_.data.data()) + index * wave_.block_align;
  }

  TempFolder folder_;
  ImaWave wave_;
  std::vector<int16_t> reference_;
};

}  // namespace

TEST_F(SoxReference, WholeBlocksDecodeLikeSox) {
  const size_t per_channel = adpcm_samples_per_block(wave_.block_align, 2);
  ASSERT_GT(per_channel, 0u);
  ASSERT_GE(reference_.size(), blocks() * per_channel * 2);
  std::vector<int16_t> decoded(per_channel * 2);
  for (size_t b = 0; b < blocks(); ++b) {
    ASSERT_EQ(adpcm_decode_block(block(b), wave_.block_align, 2, decoded.data(), decoded.size()),
              per_channel);
    const int16_t* expected = reference_.data() + b * per_channel * 2;
    for (size_t i = 0; i < decoded.size(); ++i) {
      ASSERT_EQ(decoded[i], expected[i]) << "block " << b << " sample " << i;
    }
  }
}

// The pen's blocks are shorter than sox's: the headers and the first 20
// groups of each of sox's blocks make a 168-byte block whose 161 samples
// per channel are the first 161 of sox's block. Sent through the assembler
// as the pen sends them, each yields sox's first 160 sample pairs.
TEST_F(SoxReference, PenSizedBlocksThroughTheAssemblerDecodeLikeSox) {
  const size_t per_channel = adpcm_samples_per_block(wave_.block_align, 2);
  AudioBlockAssembler assembler;
  for (size_t b = 0; b < blocks(); ++b) {
    uint8_t pen_block[kAudioBlockBytes];
    std::memcpy(pen_block, block(b), kAudioBlockBytes);

    PcmFrame frame{};
    int frames = 0;
    size_t offset = 0;
    for (uint8_t piece : {62, 62, 44}) {
      uint8_t report[kHidReportSize] = {kReportAudio, piece};
      std::memcpy(report + 2, pen_block + offset, piece);
      offset += piece;
      frames += assembler.feed(report, frame) == BlockResult::kFrame;
    }
    ASSERT_EQ(frames, 1) << "block " << b;

    const int16_t* expected = reference_.data() + b * per_channel * 2;
    for (size_t i = 0; i < kPcmFrameBytes / 2; ++i) {
      const auto sample = static_cast<int16_t>(frame.bytes[2 * i] | frame.bytes[2 * i + 1] << 8);
      ASSERT_EQ(sample, expected[i]) << "block " << b << " sample " << i;
    }
  }
}
