// Noise suppression end to end: the simulated pen speaks a sentence in
// noise on both microphones, the service records it with "noise" 1 and with
// "noise" 0, and the first recording must have the clearly higher
// speech-to-noise ratio. The service runs the model beside it
// (build/bin/enhancer.zemd, the committed model).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <random>

#include "tests/e2e/recording_support.h"
#include "tests/support/spoken_text.h"
#include "tests/support/wav_file.h"

using namespace std::chrono_literals;

namespace {

constexpr int kRate = 16000;
// Power is measured over frames of 10 ms; alignment works on them too.
constexpr size_t kFrame = 160;
constexpr double kSpeechPeak = 10000;
constexpr double kInputSnrDb = 5;
// Noise alone before and after the sentence, in each round of the loop.
constexpr size_t kNoiseAloneFrames = 200;
// Frames this close to the sentence belong to neither part: the enhancer's
// 32 ms delay, the MP3 coder's frames and the alignment's 10 ms steps smear
// the edges.
constexpr size_t kEdgeFrames = 25;
// The start of a recording (the enhancer adapting, the encoder starting)
// and its end are left out.
constexpr size_t kSkipFirstFrames = 150, kSkipLastFrames = 50;
// Clearly higher: far above what the two microphones' averaging alone
// gives the neutral model (about 1 dB on noise they do not share), and well
// within what a trained model removes from steady white noise (its gain
// floor allows up to 14 dB).
constexpr double kRequiredGainDb = 3;

// What pensim plays, looped: noise alone, the sentence in noise, noise
// alone. Both microphones hear the sentence alike; half the noise power is
// shared by them, half is each one's own, so neither averaging nor
// cancelling between the microphones removes it all.
struct Scene {
  std::vector<int16_t> stereo;         // the WAV's interleaved samples
  std::vector<double> speech_energy;   // per frame of the loop
  size_t sentence_begin = 0, sentence_end = 0;  // frames of the loop
};

std::vector<int16_t> trimmed_sentence(const std::string& text) {
  const std::vector<int16_t> words = spoken(text);
  const auto loud = [](int16_t s) { return std::abs(s) > 300; };
  const auto first = std::find_if(words.begin(), words.end(), loud);
  const auto last = std::find_if(words.rbegin(), words.rend(), loud).base();
  return first < last ? std::vector<int16_t>(first, last) : std::vector<int16_t>{};
}

// The sentence at kSpeechPeak between the two stretches of noise alone,
// zero elsewhere.
std::vector<double> speech_track(const std::vector<int16_t>& sentence, size_t frames) {
  int peak = 1;
  for (int16_t s : sentence) peak = std::max(peak, std::abs(int{s}));
  std::vector<double> speech(frames * kFrame, 0.0);
  for (size_t i = 0; i < sentence.size(); ++i) {
    speech[kNoiseAloneFrames * kFrame + i] = sentence[i] * kSpeechPeak / peak;
  }
  return speech;
}

Scene make_scene(const std::vector<int16_t>& sentence) {
  Scene scene;
  scene.sentence_begin = kNoiseAloneFrames;
  scene.sentence_end = kNoiseAloneFrames + (sentence.size() + kFrame - 1) / kFrame;
  const std::vector<double> speech =
      speech_track(sentence, scene.sentence_end + kNoiseAloneFrames);
  scene.speech_energy.assign(speech.size() / kFrame, 0.0);
  for (size_t i = 0; i < speech.size(); ++i) {
    scene.speech_energy[i / kFrame] += speech[i] * speech[i];
  }

  double sentence_energy = 0;
  for (double e : scene.speech_energy) sentence_energy += e;
  const double speech_power =
      sentence_energy / ((scene.sentence_end - scene.sentence_begin) * kFrame);
  const double noise_rms = std::sqrt(speech_power / std::pow(10.0, kInputSnrDb / 10));
  std::mt19937 rng(2718);
  std::normal_distribution<double> half_noise(0.0, noise_rms / std::sqrt(2.0));
  const auto sample = [](double v) {
    return static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
  };
  for (double s : speech) {
    const double shared = half_noise(rng);
    scene.stereo.push_back(sample(s + shared + half_noise(rng)));
    scene.stereo.push_back(sample(s + shared + half_noise(rng)));
  }
  return scene;
}

std::vector<double> frame_energies(const std::vector<int16_t>& pcm) {
  std::vector<double> energy(pcm.size() / kFrame, 0.0);
  for (size_t i = 0; i < energy.size() * kFrame; ++i) energy[i / kFrame] += double(pcm[i]) * pcm[i];
  return energy;
}

double mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / v.size();
}

// The loop frame that the recording's first frame holds: where the
// recording's energy follows the sentence's best.
size_t loop_offset(const std::vector<double>& recorded, const std::vector<double>& speech) {
  const double recorded_mean = mean(recorded), speech_mean = mean(speech);
  size_t best = 0;
  double best_score = -INFINITY;
  for (size_t offset = 0; offset < speech.size(); ++offset) {
    double score = 0;
    for (size_t j = kSkipFirstFrames; j < recorded.size(); ++j) {
      score += (recorded[j] - recorded_mean) * (speech[(j + offset) % speech.size()] - speech_mean);
    }
    if (score > best_score) {
      best_score = score;
      best = offset;
    }
  }
  return best;
}

// Speech power over the sentence (its mean power less the noise's) over
// the mean power of the noise alone, in dB.
double speech_to_noise_db(const std::vector<int16_t>& pcm, const Scene& scene) {
  const std::vector<double> energy = frame_energies(pcm);
  const size_t loop = scene.speech_energy.size();
  const size_t offset = loop_offset(energy, scene.speech_energy);
  std::vector<double> sentence, noise;
  for (size_t j = kSkipFirstFrames; j + kSkipLastFrames < energy.size(); ++j) {
    const size_t k = (j + offset) % loop;
    if (k >= scene.sentence_begin && k < scene.sentence_end) {
      sentence.push_back(energy[j]);
    } else if (k + kEdgeFrames < scene.sentence_begin || k >= scene.sentence_end + kEdgeFrames) {
      noise.push_back(energy[j]);
    }
  }
  if (sentence.empty() || noise.empty()) return NAN;
  const double noise_power = mean(noise);
  return 10 * std::log10((mean(sentence) - noise_power) / noise_power);
}

std::string model_line(const std::string& log) {
  const size_t at = log.find("enhancer model: ");
  return at == std::string::npos ? "(no model line in the log)"
                                 : log.substr(at, log.find('\n', at) - at);
}

TEST(NoiseSuppression, RaisesTheSpeechToNoiseRatioOfARecording) {
  if (!can_speak()) GTEST_SKIP() << "espeak-ng or sox is not installed";
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::vector<int16_t> sentence =
      trimmed_sentence("please turn to the next slide of the presentation");
  ASSERT_GT(sentence.size(), size_t{kRate}) << "espeak-ng spoke the sentence";
  const Scene scene = make_scene(sentence);
  TempFolder sounds;
  const std::string wav = sounds.path() + "/talk in noise.wav";
  write_wav(wav, 2, kRate, scene.stereo);

  PenRig::Options options;
  options.pensim_args = {"--serial", "SIM-0001", "--audio", wav};
  PenRig rig(options);
  ASSERT_TRUE(rig.wait_until_linked("SIM-0001"));
  // Each recording holds at least one whole round of the loop after its
  // skipped start.
  const auto length = std::chrono::milliseconds(
      (kSkipFirstFrames + scene.speech_energy.size() + kSkipLastFrames) * kFrame * 1000 / kRate +
      1000);
  double snr_db[2] = {};
  for (const int noise : {1, 0}) {
    Folder folder(rig, "noise " + std::to_string(noise));
    rig.request("start_recorder", record_request(folder.encoded, noise));
    ASSERT_TRUE(rig.expect("start_recorder"));
    wait(length);
    rig.request("stop_recorder");
    ASSERT_GT(number(rig.expect("stop_recorder"), "recordLength"), length.count() - 1000);
    const std::vector<int16_t> pcm = decode_mp3(folder.mp3());
    ASSERT_GT(pcm.size(), (kSkipFirstFrames + scene.speech_energy.size()) * kFrame);
    snr_db[noise] = speech_to_noise_db(pcm, scene);
  }
  std::cout << "speech-to-noise ratio: noise 0 " << snr_db[0] << " dB, noise 1 " << snr_db[1]
            << " dB (input " << kInputSnrDb << " dB at microphone 1); "
            << model_line(service_log(rig)) << std::endl;
  EXPECT_GE(snr_db[1] - snr_db[0], kRequiredGainDb);
}

}  // namespace
