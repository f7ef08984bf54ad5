// The methods' alignment, and the evaluation program run on a small set.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/audio/speech_like_signal.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wav_file.h"
#include "tools/enhancer_eval/eval_methods.h"
#include "tools/enhancer_model/model_builder.h"

namespace {

// Two seconds at 16000 samples a second.
constexpr size_t kTwoSeconds = 32000;

// The lag, within ±max_lag, at which `output` matches `input` best.
int best_lag(const std::vector<int16_t>& input, const std::vector<int16_t>& output, int max_lag) {
  // For each lag, it sums input[i] · output[i + lag] and divides by the root of that stretch's
  // output energy, so a louder output cannot win by gain alone. The +1 keeps an all-zero stretch
  // from dividing by zero.
  int best = 0;
  double best_score = -1;
  for (int lag = -max_lag; lag <= max_lag; ++lag) {
    double cross = 0, energy = 0;
    // Starting at max_lag and stopping max_lag short of the end keeps i + lag inside output for
    // every lag tried. The input is at least as long as the output here.
    for (size_t i = max_lag; i + max_lag < output.size(); ++i) {
      cross += double(input[i]) * output[i + lag];
      energy += double(output[i + lag]) * output[i + lag];
    }
    const double score = cross / std::sqrt(energy + 1);
    // A later lag replaces the best one only when it scores strictly higher, so a tie keeps the
    // more negative lag.
    if (score > best_score) best_score = score, best = lag;
  }
  return best;
}

std::vector<int16_t> with_noise(std::vector<int16_t> signal, double level, uint32_t seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> normal(0, level);
  // Adds Gaussian noise with a standard deviation of level, then clamps to the int16 range before
  // rounding, so peaks saturate instead of wrapping.
  for (int16_t& v : signal) v = static_cast<int16_t>(std::lround(std::fmax(-32768, std::fmin(32767, v + normal(generator)))));
  return signal;
}

// Each method's output must come back aligned with its input, or every score
// would compare speech with speech a little earlier.
TEST(EvalMethods, OutputsAreAlignedWithTheirInput) {
  StereoPcm input;
  input.mic1 = with_noise(speech_like_signal(kTwoSeconds, -20), 100, 1);
  // mic2 is mic1 with a second, independent noise draw, so the two channels are alike but not
  // equal.
  input.mic2 = with_noise(input.mic1, 100, 2);
  const ModelBuilder neutral_file = neutral_model();
  EnhancerModel neutral;
  ASSERT_TRUE(enhancer_model_parse(neutral_file.bytes().data(), neutral_file.size(), &neutral));

  const std::vector<int16_t> enhanced = enhance(neutral, input);
  // Each output is shorter than its input by the method's delay. A best lag of 0 then shows that
  // output[i] lines up with input[i], which means the delay was taken off rather than left in.
  EXPECT_EQ(enhanced.size(), kTwoSeconds - kEnhancerDelay);
  EXPECT_EQ(best_lag(input.mic1, enhanced, 600), 0);

  const std::vector<int16_t> denoised = speex_denoise(input.mic1);
  EXPECT_EQ(denoised.size(), kTwoSeconds - kSpeexDelay);
  EXPECT_EQ(best_lag(input.mic1, denoised, 600), 0);
}

// A tiny set (white noise at two SNRs and a clean row), the neutral model
// as the model to score: the program prints every group, the gates, and
// writes one results line per row and one curve line per SNR.
TEST(EnhancerEvalProgram, ScoresATinySetAndWritesItsFiles) {
  TempFolder folder;
  const std::string eval = folder.path() + "/eval";
  mkdir(eval.c_str(), 0755);
  const std::vector<int16_t> speech = speech_like_signal(kTwoSeconds, -20);
  std::string manifest = "id\tnoise_type\tsnr_db\tnoisy\tclean\tnoise\tspeaker\n";
  const auto stereo = [](const std::vector<int16_t>& mic) {
    std::vector<int16_t> both;
    // Puts each sample into both channels, interleaved.
    for (const int16_t v : mic) both.insert(both.end(), {v, v});
    return both;
  };
  write_wav(eval + "/clean.wav", 2, 16000, stereo(speech));
  const struct {
    const char* id;
    double noise_level;
  } rows[] = {{"w0", 1000}, {"w10", 316}};
  for (const auto& row : rows) {
    write_wav(eval + "/" + row.id + ".wav", 2, 16000, stereo(with_noise(speech, row.noise_level, 3)));
    // Levels above 500 are labelled 0 dB, and the rest 10 dB.
    manifest += std::string(row.id) + "\twhite\t" + (row.noise_level > 500 ? "0" : "10") + "\t" +
                row.id + ".wav\tclean.wav\t-\tsynthetic\n";
  }
  // The clean row's noisy column is the clean file itself, with the SNR inf and no noise file.
  manifest += "c\tclean\tinf\tclean.wav\tclean.wav\t-\tsynthetic\n";
  std::ofstream(eval + "/manifest.tsv") << manifest;
  // The neutral model is written out so the program can load it through --model.
  ASSERT_TRUE(neutral_model().write(folder.path() + "/neutral.zemd"));

  ChildProcess program({bin_path("enhancer_eval"), "--data", eval + "/manifest.tsv", "--model",
                        folder.path() + "/neutral.zemd", "--out", folder.path() + "/results.tsv",
                        "--plot-data", folder.path() + "/curve.tsv"},
                       {});
  // The program must exit with status 0 within 60 seconds; on failure its stderr is shown.
  ASSERT_EQ(program.wait(std::chrono::seconds(60)), 0) << program.err();
  const std::string table = program.out();
  // These are the starts of fixed-width table lines. The babble group has no rows, so its score
  // prints as nan and its gate as FAIL.
  for (const char* line : {"white          0     1 ", "white         10     1 ",
                           "clean        inf     1         -        -        - ",
                           "SI-SDRi trained - speex, all noise at 0-10 dB (2 rows): ",
                           "SI-SDRi trained - speex, babble at 0-10 dB (0 rows): nan dB, gate >= 5 dB: FAIL (no rows)",
                           "rows where trained ESTOI < noisy ESTOI (2 rows): ",
                           "clean-speech attenuation, trained (1 rows): "}) {
    EXPECT_NE(table.find(line), std::string::npos) << line << "\n" << table;
  }
  const std::string results = read_file(folder.path() + "/results.tsv");
  // Four line feeds for the three manifest rows (w0, w10, c) plus one more line, and the w0 row
  // must begin the second line.
  EXPECT_EQ(std::count(results.begin(), results.end(), '\n'), 4) << results;
  EXPECT_EQ(results.find("w0\twhite\t0\tsynthetic\t"), results.find('\n') + 1) << results;
  const std::string curve = read_file(folder.path() + "/curve.tsv");
  // The first line of the curve file names its columns in this order.
  EXPECT_EQ(curve.substr(0, curve.find('\n')), "snr_db\ttrained\tneutral\tspeex");
  // There must be a line for each labelled SNR, 0 and 10. The clean row's inf is not checked for
  // here.
  EXPECT_NE(curve.find("\n0\t"), std::string::npos) << curve;
  EXPECT_NE(curve.find("\n10\t"), std::string::npos) << curve;
}

TEST(EnhancerEvalProgram, StopsOnABadManifestWithoutWritingResults) {
  TempFolder folder;
  // The header has only two of the seven columns.
  std::ofstream(folder.path() + "/manifest.tsv") << "id\tnoise_type\n";
  ASSERT_TRUE(neutral_model().write(folder.path() + "/neutral.zemd"));
  ChildProcess program({bin_path("enhancer_eval"), "--data", folder.path() + "/manifest.tsv",
                        "--model", folder.path() + "/neutral.zemd", "--out",
                        folder.path() + "/results.tsv"},
                       {});
  // A refused manifest exits with status 1 and must not create the results file.
  EXPECT_EQ(program.wait(std::chrono::seconds(30)), 1);
  EXPECT_NE(program.err().find("not the manifest header"), std::string::npos) << program.err();
  EXPECT_FALSE(file_exists(folder.path() + "/results.tsv"));
}

}  // namespace
