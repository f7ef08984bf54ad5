// The evaluation's manifest and WAV files are someone else's data: what it
// takes and what it refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/wav_file.h"
#include "tools/enhancer_eval/eval_manifest.h"
#include "tools/enhancer_eval/stereo_wav.h"

namespace {

// The seven column names in the order the loader expects; load() puts this header in front of
// every test's rows.
const std::string kHeader = "id\tnoise_type\tsnr_db\tnoisy\tclean\tnoise\tspeaker\n";

void write_text(const std::string& path, const std::string& text) {
  // Binary mode writes the bytes unchanged. The temporary stream is flushed and closed at the end
  // of the statement.
  std::ofstream(path, std::ios::binary) << text;
}

// A data folder `eval/` with two good stereo files, and one file outside it.
class ManifestTest : public testing::Test {
 protected:
  // eval_ is declared after folder_, so it is initialised after it and folder_.path() is ready
  // here.
  ManifestTest() : eval_(folder_.path() + "/eval") {
    mkdir(eval_.c_str(), 0755);
    mkdir((eval_ + "/audio").c_str(), 0755);
    // 3200 interleaved samples make 1600 stereo frames at 16 kHz, a tenth of a second.
    write_wav(eval_ + "/audio/noisy.wav", 2, 16000, std::vector<int16_t>(3200, 7));
    write_wav(eval_ + "/audio/clean.wav", 2, 16000, std::vector<int16_t>(3200, 5));
    // outside.wav is a valid file, so any refusal of it can only come from where it lies.
    write_wav(folder_.path() + "/outside.wav", 2, 16000, std::vector<int16_t>(3200, 5));
  }

  bool load(const std::string& rows, std::vector<EvalRow>* parsed, std::string* error) {
    // Every call overwrites the same manifest, so each case in a loop starts from a new file.
    write_text(eval_ + "/manifest.tsv", kHeader + rows);
    return load_eval_manifest(eval_ + "/manifest.tsv", parsed, error);
  }

  TempFolder folder_;
  const std::string eval_;
};

TEST_F(ManifestTest, ReadsRowsWithTheirFilesInsideTheFolder) {
  std::vector<EvalRow> rows;
  std::string error;
  ASSERT_TRUE(load("r1\tbabble\t5\taudio/noisy.wav\taudio/clean.wav\taudio/n.wav\tast-en-allison\n"
                   "r2\tclean\tinf\taudio/clean.wav\t./audio/clean.wav\t-\tespeak-en+m3\n",
                   &rows, &error))
      << error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "r1");
  EXPECT_EQ(rows[0].noise_type, "babble");
  EXPECT_EQ(rows[0].snr_db, 5);
  EXPECT_EQ(rows[0].speaker, "ast-en-allison");
  // Only the last 16 characters, the length of "/audio/noisy.wav", are compared; the leading part
  // of the path is left unchecked.
  EXPECT_EQ(rows[0].noisy_path.substr(rows[0].noisy_path.size() - 16), "/audio/noisy.wav");
  // Row r2 has the noise type clean, the SNR inf and "-" as its noise file.
  EXPECT_TRUE(rows[1].clean_only());
  EXPECT_TRUE(std::isinf(rows[1].snr_db));
  // "./audio/clean.wav" and "audio/clean.wav" must come out as the same stored path.
  EXPECT_EQ(rows[1].clean_path, rows[0].clean_path);
}

TEST_F(ManifestTest, RefusesTheWholeManifestForOneBadRow) {
  // A link inside the folder that points outside it must be refused in the same way as the ".."
  // paths.
  symlink((folder_.path() + "/outside.wav").c_str(), (eval_ + "/audio/link.wav").c_str());
  write_wav(eval_ + "/audio/mono.wav", 1, 16000, std::vector<int16_t>(1600, 0));
  write_wav(eval_ + "/audio/8k.wav", 2, 8000, std::vector<int16_t>(1600, 0));
  write_text(eval_ + "/audio/text.wav", "this is not audio");
  {
    // Dropping the last 100 bytes leaves a data size in the header that runs past the end of the
    // file.
    std::string cut = read_file(eval_ + "/audio/noisy.wav");
    write_text(eval_ + "/audio/cut.wav", cut.substr(0, cut.size() - 100));
  }
  const std::string good = "r\twhite\t0\taudio/noisy.wav\taudio/clean.wav\t-\ts\n";
  struct Case {
    std::string rows, reason;
  } cases[] = {
      {"r\twhite\t0\t../outside.wav\taudio/clean.wav\t-\ts\n", "leaves the folder"},
      {"r\twhite\t0\taudio/../../outside.wav\taudio/clean.wav\t-\ts\n", "leaves the folder"},
      {"r\twhite\t0\taudio/link.wav\taudio/clean.wav\t-\ts\n", "leaves the folder"},
      {"r\twhite\t0\t" + folder_.path() + "/outside.wav\taudio/clean.wav\t-\ts\n",
       "not a relative path"},
      {"r\twhite\t0\taudio\taudio/clean.wav\t-\ts\n", "not a regular file"},
      {"r\twhite\t0\taudio/none.wav\taudio/clean.wav\t-\ts\n", "No such file"},
      {"r\twhite\t0\taudio/noisy.wav\taudio/mono.wav\t-\ts\n", "not PCM 16-bit, 16000 Hz, 2 channels"},
      {"r\twhite\t0\taudio/8k.wav\taudio/clean.wav\t-\ts\n", "not PCM 16-bit, 16000 Hz, 2 channels"},
      {"r\twhite\t0\taudio/text.wav\taudio/clean.wav\t-\ts\n", "not a RIFF WAVE file"},
      {"r\twhite\t0\taudio/cut.wav\taudio/clean.wav\t-\ts\n", "runs past the file"},
      {"r\twhite\t0\taudio/noisy.wav\taudio/clean.wav\t-\n", "6 columns, not 7"},
      {"r\twhite\t0\taudio/noisy.wav\taudio/clean.wav\n", "5 columns, not 7"},
      {"r\twhite\t0\taudio/noisy.wav\taudio/clean.wav\t-\ts\textra\n", "8 columns, not 7"},
      {"r\twhite\tloud\taudio/noisy.wav\taudio/clean.wav\t-\ts\n", "not a number"},
      {"r\twhite\tinf\taudio/noisy.wav\taudio/clean.wav\t-\ts\n", "not a number"},
      {"r\tclean\t5\taudio/noisy.wav\taudio/clean.wav\t-\ts\n", "not a number"},
      {"r x\twhite\t0\taudio/noisy.wav\taudio/clean.wav\t-\ts\n", "not plain text"},
      {"\twhite\t0\taudio/noisy.wav\taudio/clean.wav\t-\ts\n", "not plain text"},
      {good + "r\twhite\t0\taudio/noisy.wav\taudio/clean.wav\t-\t" + std::string(5000, 's') + "\n",
       "line 4: longer than 4096 bytes"},
  };
  for (const Case& c : cases) {
    // Only the last 100 characters are traced, so the 5000-byte row stays readable.
    SCOPED_TRACE(c.rows.substr(c.rows.size() > 100 ? c.rows.size() - 100 : 0));
    std::vector<EvalRow> rows;
    std::string error;
    // One bad row must fail the whole load even though a good row comes first.
    EXPECT_FALSE(load(good + c.rows, &rows, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST_F(ManifestTest, RefusesAnotherHeaderAndAManifestThatIsNoRegularFile) {
  std::vector<EvalRow> rows;
  std::string error;
  // This header has six columns, without noise.
  write_text(eval_ + "/manifest.tsv", "id\tnoise_type\tsnr_db\tnoisy\tclean\tspeaker\n");
  EXPECT_FALSE(load_eval_manifest(eval_ + "/manifest.tsv", &rows, &error));
  EXPECT_NE(error.find("not the manifest header"), std::string::npos) << error;
  // The folder itself is given as the manifest path.
  EXPECT_FALSE(load_eval_manifest(eval_, &rows, &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST(StereoWav, SplitsTheChannelsAndSkipsChunksBeforeTheSamples) {
  TempFolder folder;
  // There are three frames interleaved as mic1, mic2, so mic1 gets the even indices and mic2 the
  // odd ones, including both int16 extremes.
  write_wav(folder.path() + "/a.wav", 2, 16000, {1, -2, 300, -32768, 32767, 0});
  std::string file = read_file(folder.path() + "/a.wav");
  // A LIST chunk of odd size (padded) between the format and the samples.
  const std::string list = std::string("LIST\x03\0\0\0abc\0", 12);
  // Offset 36 lies just after the fmt chunk (12 bytes of RIFF/WAVE plus 8 + 16 for fmt) and just
  // before "data".
  file.insert(36, list);
  StereoPcm pcm;
  std::string error;
  ASSERT_TRUE(parse_stereo_wav(file, &pcm, &error)) << error;
  EXPECT_EQ(pcm.mic1, (std::vector<int16_t>{1, 300, 32767}));
  EXPECT_EQ(pcm.mic2, (std::vector<int16_t>{-2, -32768, 0}));
}

}  // namespace
