#include "audio/audio_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "audio/pen_conditioning.h"
#include "tests/audio/test_models.h"
#include "tests/audio/recorder_fakes.h"
#include "tests/service/log_capture.h"
#include "tests/support/test_env.h"

namespace {

constexpr int kFrames = 256;  // stereo frames per 1024-byte chunk

// The neutral model unless a test asks for another: the expectations on the
// enhanced path hold for it, whatever model is built in.
struct Pipeline {
  explicit Pipeline(bool device_source = true, int open_result = 0, uint32_t wait_ms = 5,
                    int close_result = 0,
                    const EnhancerModel* model = &neutral_enhancer_model()) {
    auto fake_source = std::make_unique<FakeSource>();
    auto fake_encoder = std::make_unique<FakeEncoder>(open_result, close_result);
    source = fake_source.get();
    encoder = fake_encoder.get();
    AudioRecorderOptions options;
    options.device_source = device_source;
    options.wait_ms = wait_ms;
    options.enhancer_model = model;
    recorder = std::make_unique<AudioRecorder>(env, std::move(fake_source),
                                               std::move(fake_encoder), options);
  }
  bool wait_samples(size_t n) {
    return encoder->wait_for([n](const std::vector<int16_t>& s) { return s.size() >= n; });
  }
  TestEnv env;
  FakeSource* source;
  FakeEncoder* encoder;
  std::unique_ptr<AudioRecorder> recorder;
};

std::vector<int16_t> stereo_chunk(const std::vector<int16_t>& left, int16_t right) {
  std::vector<int16_t> chunk(2 * kFrames);
  for (int i = 0; i < kFrames; ++i) {
    chunk[2 * i] = left[i % left.size()];
    chunk[2 * i + 1] = right;
  }
  return chunk;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(AudioRecorder, RecordsTheConditionedLeftChannelWithoutNoiseSuppression) {
  struct Case {
    int16_t raw;
    int16_t recorded;
  };
  const Case cases[] = {{850, 0},       {851, 8},          {5000, 32767}, {0, -6800},
                        {-3246, -32768}, {-32768, -32768}, {32767, 32767}, {-32000, -32768}};
  std::vector<int16_t> left;
  for (const Case& c : cases) left.push_back(c.raw);

  Pipeline p;
  p.recorder->set_params("unused.mp3", false, false);
  p.source->push(stereo_chunk(left, 12345));
  p.recorder->start();
  ASSERT_TRUE(p.wait_samples(kFrames));
  EXPECT_GT(p.recorder->stop(), 0u);

  const std::vector<int16_t> out = p.encoder->samples();
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(out[i], cases[i % (sizeof cases / sizeof *cases)].recorded) << "sample " << i;
  }
  EXPECT_EQ(p.encoder->closes(), 1);
  EXPECT_FALSE(p.recorder->is_recording());
}

TEST(AudioRecorder, NoiseSuppressionRunsTheEnhancerOnBothChannels) {
  Pipeline p;
  ASSERT_TRUE(p.recorder->enhancer_ready());
  p.recorder->set_params("unused.mp3", true, false);
  // Identical channels: the neutral enhancer passes the channel through,
  // one frame held for its two-frame step and one for the overlap.
  std::vector<int16_t> conditioned;
  for (int c = 0; c < 8; ++c) {
    std::vector<int16_t> left(kFrames);
    for (int i = 0; i < kFrames; ++i) {
      left[i] = static_cast<int16_t>(850 + 2000 * std::sin(0.05 * (c * kFrames + i)));
      conditioned.push_back(condition_pen_sample(left[i]));
    }
    std::vector<int16_t> chunk(2 * kFrames);
    for (int i = 0; i < kFrames; ++i) chunk[2 * i] = chunk[2 * i + 1] = left[i];
    p.source->push(chunk);
  }
  p.recorder->start();
  ASSERT_TRUE(p.wait_samples(8 * kFrames));
  p.recorder->stop();

  const std::vector<int16_t> out = p.encoder->samples();
  for (int i = 0; i < kFrames; ++i) ASSERT_EQ(out[i], 0) << "the first frame is silent";
  double error = 0, energy = 0;
  for (size_t i = 0; i + 2 * kFrames < 8 * kFrames; ++i) {
    const double d = out[i + 2 * kFrames] - conditioned[i];
    error += d * d;
    energy += double(conditioned[i]) * conditioned[i];
  }
  EXPECT_LT(error, energy * 1e-4) << "output is the input delayed by two frames";
}

// The pipeline runs the tables it was given: with the masks turned round
// the output is a fifth of the neutral model's.
TEST(AudioRecorder, TheEnhancerRunsTheModelThePipelineWasGiven) {
  const ModelBuilder quiet = noise_everywhere_model();
  EnhancerModel quiet_model;
  ASSERT_TRUE(enhancer_model_parse(quiet.bytes().data(), quiet.size(), &quiet_model));

  std::vector<int16_t> chunk(2 * kFrames);
  for (int i = 0; i < kFrames; ++i) {
    chunk[2 * i] = chunk[2 * i + 1] = static_cast<int16_t>(850 + 2000 * std::sin(0.05 * i));
  }
  auto energy_after_the_delay = [&chunk](const EnhancerModel* model) {
    Pipeline p(true, 0, 5, 0, model);
    p.recorder->set_params("unused.mp3", true, false);
    for (int c = 0; c < 8; ++c) p.source->push(chunk);
    p.recorder->start();
    EXPECT_TRUE(p.wait_samples(8 * kFrames));
    p.recorder->stop();
    const std::vector<int16_t> out = p.encoder->samples();
    double energy = 0;
    for (size_t i = 2 * kFrames; i < 8 * kFrames && i < out.size(); ++i) energy += out[i] * out[i];
    return energy;
  };
  const double neutral = energy_after_the_delay(&neutral_enhancer_model());
  const double quieted = energy_after_the_delay(&quiet_model);
  ASSERT_GT(neutral, 0);
  // 0.2 in amplitude is 0.04 in energy (-14 dB).
  EXPECT_NEAR(quieted / neutral, 0.04, 0.015);
}

// A 6 s outage used to become 4 s: each 100 ms of waiting wrote 64 ms.
TEST(AudioRecorder, OutageBecomesSilenceAsLongAsTheClockRan) {
  Pipeline p;
  p.recorder->set_params("unused.mp3", false, false);
  p.source->push(stereo_chunk({900}, 0));
  p.recorder->start();
  ASSERT_TRUE(p.wait_samples(kFrames));

  struct Step {
    const char* what;
    uint32_t advance_ms;
    size_t silence_ms;  // in the file once the clock has moved
  };
  const Step steps[] = {
      {"a hiccup shorter than a gap costs nothing", 150, 0},
      {"past it, the gap is filled from where the audio stopped", 100, 250},
      {"and then as the clock runs on", 5750, 6000},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    p.env.advance_ms(step.advance_ms);
    const size_t expected = kFrames + 16 * step.silence_ms;
    if (step.silence_ms == 0) {
      sleep_ms(30);  // several waits for audio go by
    } else {
      ASSERT_TRUE(p.wait_samples(expected));
    }
    EXPECT_EQ(p.encoder->samples().size(), expected);
  }

  p.source->push(stereo_chunk({851}, 0));
  ASSERT_TRUE(p.wait_samples(kFrames + 16 * 6000 + kFrames));
  p.recorder->stop();
  const std::vector<int16_t> out = p.encoder->samples();
  ASSERT_EQ(out.size(), kFrames + 16 * 6000 + kFrames) << "the audio follows the silence";
  for (size_t i = kFrames; i < kFrames + 16 * 6000; ++i) ASSERT_EQ(out[i], 0);
  EXPECT_EQ(out.back(), 8);
}

// The record thread used to sleep after every empty read, taking audio
// that came meanwhile only when the sleep was over.
TEST(AudioRecorder, AudioIsTakenAsItArrivesAndStopDoesNotWaitForATimer) {
  Pipeline p(true, 0, 3600 * 1000);  // an hour between looks at the clock
  p.recorder->set_params("unused.mp3", false, false);
  p.recorder->start();
  p.source->push(stereo_chunk({851}, 0));
  ASSERT_TRUE(p.wait_samples(kFrames));
  p.recorder->pause();
  p.recorder->resume();
  p.source->push(stereo_chunk({852}, 0));
  ASSERT_TRUE(p.wait_samples(2 * kFrames));
  p.recorder->stop();
  EXPECT_EQ(p.encoder->closes(), 1);
}

TEST(AudioRecorder, PausedSpanIsLeftOutAndResumeTellsItsLength) {
  Pipeline p;
  p.recorder->set_params("unused.mp3", false, false);
  p.source->push(stereo_chunk({851}, 0));
  p.recorder->start();
  ASSERT_TRUE(p.wait_samples(kFrames));

  const uint32_t paused_at = p.recorder->pause();
  EXPECT_TRUE(p.recorder->is_paused());
  EXPECT_EQ(paused_at, static_cast<uint32_t>(kFrames / 16));
  p.source->push(stereo_chunk({852}, 0));
  p.env.advance_ms(600);  // far past a gap: still nothing is filled in
  sleep_ms(20);  // room for a record thread that wrongly goes on
  EXPECT_EQ(p.encoder->samples().size(), static_cast<size_t>(kFrames))
      << "nothing, not even silence, is recorded while paused";

  const uint32_t pause_length = p.recorder->resume();
  EXPECT_EQ(pause_length, 600u);
  EXPECT_FALSE(p.recorder->is_paused());
  EXPECT_EQ(p.recorder->resume(), 0u) << "resume without a pause";
  ASSERT_TRUE(p.wait_samples(2 * kFrames));
  EXPECT_EQ(p.encoder->samples()[kFrames], 16);
  p.recorder->stop();
}

TEST(AudioRecorder, StopWhilePausedEndsTheRecording) {
  Pipeline p;
  p.recorder->start();
  p.recorder->pause();
  p.recorder->stop();
  EXPECT_FALSE(p.recorder->is_recording());
  EXPECT_EQ(p.encoder->closes(), 1);
}

TEST(AudioRecorder, StopWhenIdleAnswersZeroAndSaysNothing) {
  Pipeline p;
  testing::internal::CaptureStdout();
  EXPECT_EQ(p.recorder->stop(), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A resume after a stop used to start the pipeline again, emptying the
// finished file.
TEST(AudioRecorder, ResumeNeverReopensAFinishedRecording) {
  Pipeline p;
  EXPECT_EQ(p.recorder->resume(), 0u) << "before any recording";
  p.recorder->start();
  p.recorder->stop();
  EXPECT_EQ(p.recorder->resume(), 0u);
  EXPECT_EQ(p.recorder->resume(), 0u);
  EXPECT_FALSE(p.recorder->is_recording());
  EXPECT_EQ(p.encoder->opens(), 1);
  EXPECT_EQ(p.encoder->closes(), 1);
}

// The file used to be opened by the record thread after start had
// answered, so the recording showed as running until the open failed.
TEST(AudioRecorder, StartThatCannotOpenItsFileFailsAtOnceAndALaterStartTriesAgain) {
  Pipeline p(true, 1);
  EXPECT_FALSE(p.recorder->start());
  EXPECT_FALSE(p.recorder->is_recording());
  EXPECT_FALSE(p.recorder->records_to(""));
  EXPECT_EQ(p.recorder->stop(), 0u);
  EXPECT_EQ(p.source->starts(), 0) << "the source is not started without a file";

  EXPECT_FALSE(p.recorder->start());
  EXPECT_EQ(p.encoder->opens(), 2);
}

TEST(AudioRecorder, MicrophoneAudioIsEncodedAsItComes) {
  Pipeline p(false);
  std::vector<int16_t> chunk(512);
  for (int i = 0; i < 512; ++i) chunk[i] = static_cast<int16_t>(i * 37 - 9000);
  p.source->push(chunk);
  p.recorder->set_params("unused.mp3", true, true);
  p.recorder->start();
  ASSERT_TRUE(p.wait_samples(512));
  p.recorder->stop();
  const std::vector<int16_t> out = p.encoder->samples();
  EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), out.begin()));
}

// The log tells a recording's course, once for each change (a second pause
// says nothing), with the file's name escaped; a file the encoder could not
// write whole says so.
TEST(AudioRecorder, TheLogTellsTheRecordingsCourse) {
  const std::string file = "/talks/mon\nday/audio.mp3";
  const std::string shown = "/talks/mon\\nday/audio.mp3";
  for (const int close_result : {0, 1}) {
    SCOPED_TRACE("close answers " + std::to_string(close_result));
    LogCapture log;
    Pipeline p(true, 0, 5, close_result);
    p.recorder->set_params(file, true, false);
    ASSERT_TRUE(p.recorder->start());
    const uint32_t paused_at = p.recorder->pause();
    p.recorder->pause();
    p.env.advance_ms(1500);
    EXPECT_EQ(p.recorder->resume(), 1500u);
    const uint32_t length = p.recorder->stop();
    std::vector<std::string> expected = {
        "recording started: " + shown + " (noise suppression on, gain control off)\n",
        "recording paused at " + std::to_string(paused_at) + " ms\n",
        "recording resumed after a pause of 1500 ms\n",
        "recording stopped: " + std::to_string(length) + " ms in " + shown + "\n",
    };
    if (close_result != 0) {
      expected.push_back("recording incomplete: " + shown + " could not all be written\n");
    }
    EXPECT_EQ(log.lines(), expected);
  }
}

}  // namespace
