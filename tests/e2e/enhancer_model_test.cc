// The service loads its enhancer model at start-up: the file the settings
// name, else the one beside it, else its built-in model; the log says which.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "audio/enhancer_model_choice.h"
#include "tests/audio/test_models.h"
#include "tests/e2e/recording_support.h"
#include "tests/support/wav_file.h"

using namespace std::chrono_literals;

namespace {

constexpr double kToneHz = 440, kToneAmplitude = 12000;

std::string model_setting(const std::string& path) {
  return "[enhancer]\nmodel = " + path + "\n";
}

std::string id_of(const ModelBuilder& builder) {
  EnhancerModel model;
  EXPECT_TRUE(enhancer_model_parse(builder.bytes().data(), builder.size(), &model));
  return enhancer_model_id(model);
}

// Records the pen's tone, heard alike by both microphones, with noise
// suppression on; the tone's amplitude in the file.
double enhanced_tone_amplitude(PenRig& rig) {
  Folder folder(rig);
  rig.request("start_recorder", record_request(folder.encoded, 1));
  if (!rig.expect("start_recorder")) return -1;
  wait(2500ms);
  rig.request("stop_recorder");
  rig.expect("stop_recorder");
  const std::vector<int16_t> pcm = decode_mp3(folder.mp3());
  if (pcm.size() < 24000) return -1;
  return tone_amplitude(pcm, 8000, pcm.size() - 4000, kToneHz);
}

// The recording runs the model the settings name: the neutral model passes
// what both microphones share (the beamformer's fixed beam), the one with
// its masks turned round lowers it to the gain floor. The log names the file and its id.
TEST(EnhancerModelFile, TheRecordingRunsTheModelTheSettingsName) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempFolder files;
  std::vector<int16_t> tone(16000);
  for (size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<int16_t>(kToneAmplitude * std::sin(2 * M_PI * kToneHz * i / 16000));
  }
  const std::string wav = files.path() + "/tone.wav";
  write_wav(wav, 1, 16000, tone);

  struct Case {
    const char* what;
    ModelBuilder model;
    double amplitude;
  } cases[] = {
      {"neutral", neutral_model(), kToneAmplitude},
      {"noise everywhere", noise_everywhere_model(), 0.2 * kToneAmplitude},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string model = files.path() + "/" + c.what + ".zemd";
    ASSERT_TRUE(c.model.write(model));
    PenRig::Options options;
    options.pensim_args = {"--serial", "SIM-0001", "--audio", wav};
    options.settings = model_setting(model);
    PenRig rig(options);
    ASSERT_TRUE(rig.wait_until_linked("SIM-0001"));
    EXPECT_NEAR(enhanced_tone_amplitude(rig), c.amplitude, c.amplitude * 0.1);
    const std::string line = "] enhancer model: " + model + " (id " + id_of(c.model) + ")\n";
    EXPECT_EQ(log_levels_in_order(service_log(rig), {line}), std::vector<std::string>{"INF"});
  }
}

// Without the setting the service loads enhancer.zemd beside itself (the
// build's copy of the committed model); a setting it cannot use leaves the
// built-in model, with the reason as a warning.
TEST(EnhancerModelFile, TheLogSaysWhichModelRunsAndWhyAFileWasRefused) {
  TempFolder files;
  const std::string fifo = files.path() + "/model.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string beside = bin_path(EnhancerModelChoice::kDefaultFileName);
  const std::string builtin = enhancer_model_id(enhancer_default_model());
  struct Case {
    std::string settings;
    std::vector<std::string> lines;
    std::vector<std::string> levels;
  } cases[] = {
      {"", {"] enhancer model: " + beside + " (id "}, {"INF"}},
      {model_setting(fifo),
       {"] enhancer model " + fifo + " not used: a FIFO, not a file; the built-in model runs\n",
        "] enhancer model: built-in (id " + builtin + ")\n"},
       {"WAN", "INF"}},
      {model_setting("models/enhancer.zemd"),
       {"] [enhancer] model models/enhancer.zemd is not an absolute path; the built-in model "
        "runs\n",
        "] enhancer model: built-in (id " + builtin + ")\n"},
       {"WAN", "INF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    PenRig::Options options;
    options.settings = c.settings;
    PenRig rig(options);
    EXPECT_EQ(log_levels_in_order(service_log(rig), c.lines), c.levels) << service_log(rig);
  }
}

}  // namespace
