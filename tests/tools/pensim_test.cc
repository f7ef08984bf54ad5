/*
 * Tests the pen simulator piece by piece: how control lines parse, how the firmware answers the
 * dongle's output reports, how a motion sample is laid out and paced, and how WAV input is shaped.
 * It then follows audio from the simulated microphones through ADPCM coding into the service's own
 * decoder and block assembler. Because the coding loses detail, the audio tests compare
 * signal-to-noise in decibels and tone frequencies taken from zero crossings, not bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <fstream>

#include "device/audio_block_assembler.h"
#include "device/ima_adpcm.h"
#include "device/pen_protocol.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wav_file.h"
#include "tools/pensim/adpcm_encoder.h"
#include "tools/pensim/audio_source.h"
#include "tools/pensim/control.h"
#include "tools/pensim/motion_stream.h"
#include "tools/pensim/pen_audio.h"
#include "tools/pensim/pen_firmware.h"

using pensim::Control;

// A rejected line never reads kind or value, so those columns hold kQuit and 0 as filler. For an
// accepted line, value is the numeric argument, or the number a keyword maps to. This table pins
// those keyword mappings, such as "button triple" to 3 and "mode mouse" to 1.
TEST(PensimControl, ParsesEveryControlAndRejectsBadLines) {
  struct Case {
    const char* line;
    bool ok;
    Control::Kind kind;
    int value;
  } cases[] = {
      {"plug", true, Control::Kind::kPlug, 0},
      {"  unplug ", true, Control::Kind::kUnplug, 0},
      {"link up", true, Control::Kind::kLinkUp, 0},
      {"link down", true, Control::Kind::kLinkDown, 0},
      {"battery 75", true, Control::Kind::kBattery, 75},
      {"signal 0", true, Control::Kind::kSignal, 0},
      {"record-key lost", true, Control::Kind::kRecordKey, 0},
      {"record-key start", true, Control::Kind::kRecordKey, 2},
      {"voice-key start", true, Control::Kind::kVoiceKey, 1},
      {"button triple", true, Control::Kind::kButton, 3},
      {"button release", true, Control::Kind::kButton, 0},
      {"mode mouse", true, Control::Kind::kMode, 1},
      {"sleep 250", true, Control::Kind::kSleep, 250},
      {"store-flood on", true, Control::Kind::kStoreFlood, 1},
      {"store-flood off", true, Control::Kind::kStoreFlood, 0},
      {"store-flood", false, Control::Kind::kQuit, 0},
      {"quit", true, Control::Kind::kQuit, 0},
      {"battery", false, Control::Kind::kQuit, 0},
      {"battery 256", false, Control::Kind::kQuit, 0},
      {"battery x", false, Control::Kind::kQuit, 0},
      {"link sideways", false, Control::Kind::kQuit, 0},
      {"record-key pause", false, Control::Kind::kQuit, 0},
      {"plug now", false, Control::Kind::kQuit, 0},
      {"motion 1 2 3", false, Control::Kind::kQuit, 0},
      {"motion-stream 0 0 1000 0 2000000 0 250", true, Control::Kind::kMotionStream, 250},
      {"motion-stream 0 0 1000 0 2000000 0", false, Control::Kind::kQuit, 0},
      {"motion-stream 0 0 1000 0 2000000 0 -1", false, Control::Kind::kQuit, 0},
      {"jump", false, Control::Kind::kQuit, 0},
  };
  // Each line gets a fresh Control and error string, so nothing left by an earlier case can make a
  // later one pass.
  for (const Case& c : cases) {
    Control control;
    std::string error;
    // ASSERT, not EXPECT: after a parse gives the wrong result, checking its fields would only add
    // noise.
    ASSERT_EQ(pensim::parse_control(c.line, &control, &error), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(control.kind, c.kind) << c.line;
      EXPECT_EQ(control.value, c.value) << c.line;
    } else {
      // Every rejected line must carry a reason for the user.
      EXPECT_FALSE(error.empty()) << c.line;
    }
  }
  Control control;
  std::string error;
  // Motion carries six signed 32-bit fields in control.motion rather than in value, so it is
  // checked apart from the table.
  ASSERT_TRUE(pensim::parse_control("motion -5 6 -7 8 -9 16777215", &control, &error));
  EXPECT_EQ(control.motion, (std::array<int32_t, 6>{-5, 6, -7, 8, -9, 16777215}));
  // A comment line is neither a control nor an error: false with an empty error lets a caller skip
  // it without a message.
  EXPECT_FALSE(pensim::parse_control("# a comment", &control, &error));
  EXPECT_TRUE(error.empty());
}

namespace {
// Lays out a 64-byte output report: byte 0 left zero, byte 1 the command code, byte 2 the data
// length, data from byte 3. For example, output_report(9, {2,0,0,0,0}) starts 0, 9, 5, 2, 0, 0, 0,
// 0.
std::vector<uint8_t> output_report(uint8_t code, std::vector<uint8_t> data) {
  std::vector<uint8_t> report(64, 0);
  report[1] = code;
  report[2] = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), report.begin() + 3);
  return report;
}
}  // namespace

// Each PenState field gets a distinct value, so every byte of a reply can be traced back to the
// field it came from.
TEST(PensimFirmware, AnswersQueriesAndRecordsEveryCommand) {
  pensim::PenState pen;
  pen.serial = "SN7";
  pen.battery = 61;
  pen.signal = 42;
  pen.used = 0x01020304;
  pen.remain = -2;
  pen.versions[2] = "MB_2.1.bin";

  auto run = [&](uint8_t code, std::vector<uint8_t> data) {
    const auto report = output_report(code, data);
    return pensim::handle_command(report.data(), report.size(), &pen);
  };
  // The recorded line is "cmd", then the code, then each data byte in decimal. The reply is code
  // 1, length 4, then a byte 1 and the three characters of the serial.
  auto result = run(1, {1});
  EXPECT_EQ(result.line, "cmd 1 1");
  ASSERT_EQ(result.replies.size(), 1u);
  EXPECT_EQ(std::string(result.replies[0].begin(), result.replies[0].begin() + 6),
            std::string("\x01\x04\x01SN7", 6));

  // The data byte 2 selects versions[2]. The length 11 is one leading byte plus the 10 characters
  // of "MB_2.1.bin".
  result = run(2, {2});
  ASSERT_EQ(result.replies.size(), 1u);
  EXPECT_EQ(result.replies[0][1], 11);
  EXPECT_EQ(std::string(result.replies[0].begin() + 3, result.replies[0].begin() + 13), "MB_2.1.bin");

  // With no data the line is just "cmd 4". The status reply is code 4, length 2, battery 61,
  // signal 42.
  result = run(4, {});
  EXPECT_EQ(result.line, "cmd 4");
  EXPECT_EQ((std::vector<uint8_t>(result.replies[0].begin(), result.replies[0].begin() + 4)),
            (std::vector<uint8_t>{4, 2, 61, 42}));

  // The 12 storage bytes are little-endian: used 0x01020304 gives 04 03 02 01, four zero bytes
  // follow, and remain -2 comes out in two's complement as FE FF FF FF.
  result = run(5, {});
  const auto& storage = result.replies.at(0);
  EXPECT_EQ(storage[1], 12);
  EXPECT_EQ((std::vector<uint8_t>(storage.begin() + 2, storage.begin() + 14)),
            (std::vector<uint8_t>{4, 3, 2, 1, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));

  // Zero data bytes are written out too, so the line gives the whole declared length.
  EXPECT_EQ(run(9, {2, 0, 0, 0, 0}).line, "cmd 9 2 0 0 0 0");
  // Command 8 sends no reply and only sets the streaming flag: data 2 turns it on, data 1 turns it
  // off.
  EXPECT_TRUE(run(8, {2}).replies.empty());
  EXPECT_TRUE(pen.streaming);
  run(8, {1});
  EXPECT_FALSE(pen.streaming);
  // The value set by command 6 comes back from command 7 in reply byte 2.
  run(6, {1});
  EXPECT_EQ(run(7, {}).replies.at(0)[2], 1);
  EXPECT_EQ(run(22, {1}).line, "cmd 22 1");

  // A length byte beyond the report is cut to what the report holds.
  std::vector<uint8_t> lying = output_report(22, {});
  // A 64-byte report holds at most 61 data bytes after its three header bytes. A claimed 200 is
  // cut to 61, so the line is "cmd 22" plus 61 values, which makes 62 spaces.
  lying[2] = 200;
  const auto cut = pensim::handle_command(lying.data(), lying.size(), &pen);
  EXPECT_EQ(std::count(cut.line.begin(), cut.line.end(), ' '), 1 + 61);

  // Without the radio link the pen cannot answer; the dongle still reports status.
  pen.signal = 0;
  // With signal 0 the pen's query gets no reply, while the status reply still comes and shows
  // signal 0 in byte 3.
  EXPECT_TRUE(run(1, {1}).replies.empty());
  EXPECT_EQ(run(4, {}).replies.at(0)[3], 0);
}

TEST(PensimFirmware, MotionSampleCarriesSignsAndBigEndianMagnitudes) {
  // The reply has code 16 and length 24: six sign bytes (1 for negative), then six 3-byte
  // big-endian magnitudes. Tracing the inputs, -1 gives sign 1 and magnitude 00 00 01, and
  // -0x10203 gives 01 02 03. 0x7FFFFFF does not fit in 24 bits and comes out as FF FF FF.
  const auto report = pensim::motion_report({-1, 0x123456, 0}, {2, -0x10203, 0x7FFFFFF});
  EXPECT_EQ(report[0], 16);
  EXPECT_EQ(report[1], 24);
  // p skips the code and length bytes.
  const uint8_t* p = report.data() + 2;
  EXPECT_EQ((std::vector<uint8_t>(p, p + 6)), (std::vector<uint8_t>{1, 0, 0, 0, 1, 0}));
  EXPECT_EQ((std::vector<uint8_t>(p + 6, p + 24)),
            (std::vector<uint8_t>{0, 0, 1, 0x12, 0x34, 0x56, 0, 0, 0, 0, 0, 2, 1, 2, 3, 0xFF,
                                  0xFF, 0xFF}));
}

TEST(PensimMotion, AStreamSendsASampleEveryTenMillisecondsForItsDuration) {
  using Clock = pensim::MotionStream::Clock;
  pensim::MotionStream stream;
  const auto t0 = Clock::now();
  // Before start nothing is due and there is no next time.
  EXPECT_EQ(stream.take_due(t0), 0) << "nothing before a start";
  EXPECT_FALSE(stream.next_due());
  // Over a 35 ms duration, samples fall due at 0, 10, 20 and 30 ms.
  stream.start(pensim::motion_report({1, 2, 3}, {4, 5, 6}), t0, std::chrono::milliseconds(35));
  EXPECT_EQ(stream.sample()[0], 16);
  EXPECT_EQ(stream.take_due(t0), 1) << "the first at once";
  EXPECT_EQ(*stream.next_due(), t0 + std::chrono::milliseconds(10));
  // By 25 ms the samples at 10 and 20 ms have fallen due.
  EXPECT_EQ(stream.take_due(t0 + std::chrono::milliseconds(25)), 2);
  // Only the 30 ms sample is left before the 35 ms end, which makes four in all.
  EXPECT_EQ(stream.take_due(t0 + std::chrono::milliseconds(100)), 1) << "four in 35 ms";
  EXPECT_FALSE(stream.next_due()) << "ended";

  // A stalled loop does not make up for a long stall in one burst.
  stream.start(stream.sample(), t0, std::chrono::seconds(10));
  // After a 5 s stall at most one sample is due, not about 500 sent in one burst.
  EXPECT_LE(stream.take_due(t0 + std::chrono::seconds(5)), 1);
}

TEST(PensimAudio, WavIsLoopedAttenuatedAndOffsetLikeThePenMicrophones) {
  TempFolder folder;
  const std::string mono = folder.path() + "/mono.wav", stereo = folder.path() + "/st.wav";
  // The WAV file holds three mono samples at 16 kHz.
  write_wav(mono, 1, 16000, {800, -800, 8000});
  write_wav(stereo, 2, 16000, {80, -80, 160, -160});
  std::string error;

  auto source = pensim::AudioSource::from_wav(mono, &error);
  ASSERT_TRUE(source) << error;
  int16_t out[8];
  // Four frames from three samples wrap back to the first. Each mono sample goes to both channels
  // as x/8 + 850, for example 800 gives 950 and 8000 gives 1850.
  source->next(out, 4);
  EXPECT_EQ((std::vector<int16_t>(out, out + 8)),
            (std::vector<int16_t>{950, 950, 750, 750, 1850, 1850, 950, 950}));

  source = pensim::AudioSource::from_wav(stereo, &error);
  ASSERT_TRUE(source) << error;
  // Stereo keeps its channels apart with the same x/8 + 850: (80, -80) gives (860, 840). The third
  // frame wraps back to the first.
  source->next(out, 3);
  EXPECT_EQ((std::vector<int16_t>(out, out + 6)), (std::vector<int16_t>{860, 840, 870, 830, 860, 840}));

  const std::string wrong_rate = folder.path() + "/44k.wav", junk = folder.path() + "/junk.wav";
  write_wav(wrong_rate, 1, 44100, {1, 2});
  std::ofstream(junk) << "RIFF....not a wave";
  // A wrong sample rate, a header that is not a wave and a missing file must each fail with a
  // reason.
  for (const std::string& bad : {wrong_rate, junk, folder.path() + "/missing.wav"}) {
    EXPECT_FALSE(pensim::AudioSource::from_wav(bad, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

TEST(PensimAudio, EncodedBlocksDecodeThroughTheServiceDecoderToTheSource) {
  auto source = pensim::AudioSource::test_signal();
  // There is one coder state per channel, declared outside the loop, so each block continues from
  // where the previous one left off.
  pensim::AdpcmChannel coder[2];
  double signal_power = 0, error_power = 0;
  for (int block = 0; block < 200; ++block) {
    int16_t samples[pen_protocol::kAudioSamplesPerChannel * 2];
    source->next(samples, pen_protocol::kAudioSamplesPerChannel);
    uint8_t bytes[pen_protocol::kAudioBlockBytes];
    pensim::encode_block(samples, coder, bytes);

    int16_t decoded[pen_protocol::kAudioSamplesPerChannel * 2];
    // The decoder returns the number of samples per channel, which must match what went in.
    ASSERT_EQ(adpcm_decode_block(bytes, sizeof bytes, 2, decoded, std::size(decoded)),
              pen_protocol::kAudioSamplesPerChannel);
    EXPECT_EQ(decoded[0], samples[0]);  // the header carries the first sample exactly
    EXPECT_EQ(decoded[1], samples[1]);
    for (size_t i = 0; i < std::size(decoded); ++i) {
      // Signal power is measured about the DC offset, so the offset cannot inflate the ratio.
      const double centred = samples[i] - pensim::AudioSource::kDcOffset;
      signal_power += centred * centred;
      error_power += double(decoded[i] - samples[i]) * (decoded[i] - samples[i]);
    }
  }
  // Four bits a sample keep tones like these well above 25 dB.
  EXPECT_GT(10 * std::log10(signal_power / error_power), 25.0);
}

namespace {

// What the service makes of `seconds` of the pen's blocks: the blocks go as
// the pen's three reports each through the service's assembler, and the
// frames it delivers are joined, interleaved stereo.
std::vector<int16_t> received_by_the_service(pensim::AudioSource& source, int seconds) {
  using namespace pen_protocol;
  pensim::PenAudio pen;
  AudioBlockAssembler assembler;
  std::vector<int16_t> received;
  // The block count is the duration divided by the block period. The later test's 160 samples
  // every 10 ms means 1000 blocks for 10 s.
  const auto blocks = std::chrono::seconds(seconds) / pensim::PenAudio::kBlockPeriod;
  for (long b = 0; b < blocks; ++b) {
    uint8_t block[kAudioBlockBytes];
    pen.next_block(source, block);
    PcmFrame frame;
    // Each block is split into report-sized payloads, and the last one may be shorter.
    for (size_t at = 0; at < kAudioBlockBytes; at += kMaxReportPayload) {
      // Byte 0 is the audio report id, and the rest starts zeroed.
      uint8_t report[kHidReportSize] = {kReportAudio};
      report[1] = static_cast<uint8_t>(std::min<size_t>(kMaxReportPayload, kAudioBlockBytes - at));
      std::memcpy(report + 2, block + at, report[1]);
      // feed returns kFrame only once a whole frame is assembled; the other reports only build it
      // up.
      if (assembler.feed(report, frame) != BlockResult::kFrame) continue;
      // The frame's bytes are read as interleaved int16 samples, kPcmFrameBytes/2 of them.
      const auto* pcm = reinterpret_cast<const int16_t*>(frame.bytes);
      received.insert(received.end(), pcm, pcm + kPcmFrameBytes / 2);
    }
  }
  return received;
}

// The frequency of the tone on `channel`, from its first and last rising
// zero crossing (interpolated; a crossing counts once the wave has been
// well below zero, so that coding noise near zero makes no extra ones).
double tone_frequency(const std::vector<int16_t>& stereo, int channel) {
  double first = -1, last = -1;
  int crossings = 0;
  bool armed = false;
  double previous = 0;
  // i walks one channel of the interleaved data, so i/2 is the sample index.
  for (size_t i = channel; i < stereo.size(); i += 2) {
    const double x = stereo[i] - pensim::AudioSource::kDcOffset;
    // The -200 threshold arms the detector only after a clear negative swing, so noise near zero
    // cannot count twice.
    if (x < -200) armed = true;
    if (armed && x >= 0 && previous < 0) {
      // This interpolates linearly between samples i/2-1 and i/2. For example, previous -30 and x
      // 10 put the crossing 0.75 past i/2-1.
      last = static_cast<double>(i / 2) - 1 - previous / (x - previous);
      if (first < 0) first = last;
      ++crossings;
      armed = false;
    }
    previous = x;
  }
  // crossings-1 whole periods span last-first samples, which is (last-first)/rate seconds.
  return (crossings - 1) / ((last - first) / pen_protocol::kAudioSampleRate);
}

}  // namespace

TEST(PensimAudio, TheServiceReceivesTheSourceWholeAndAtItsRateTenSecondsLong) {
  auto source = pensim::AudioSource::test_signal();
  const std::vector<int16_t> received = received_by_the_service(*source, 10);
  // 10 s at 16000 samples a second on two channels gives 320000 values.
  ASSERT_EQ(received.size(), 10u * 16000 * 2) << "160 new samples every 10 ms";

  EXPECT_NEAR(tone_frequency(received, 0), 440.0, 0.2);
  EXPECT_NEAR(tone_frequency(received, 1), 1000.0, 0.2);

  // Sample by sample what the microphones gave, up to the coding noise: no
  // sample is lost or repeated at the joins of the blocks.
  auto reference = pensim::AudioSource::test_signal();
  std::vector<int16_t> expected(received.size());
  // next counts frames, so it is asked for half the number of values.
  reference->next(expected.data(), expected.size() / 2);
  double signal_power = 0, error_power = 0;
  for (size_t i = 0; i < received.size(); ++i) {
    const double centred = expected[i] - pensim::AudioSource::kDcOffset;
    signal_power += centred * centred;
    error_power += double(received[i] - expected[i]) * (received[i] - expected[i]);
  }
  EXPECT_GT(10 * std::log10(signal_power / error_power), 25.0);
}
