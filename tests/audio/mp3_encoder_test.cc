// The MP3 file the encoder writes, read back by our own frame walker and
// decoded by ffmpeg.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "audio/encoder/lame_mp3_encoder.h"
#include "tests/audio/mp3_test_support.h"
#include "tests/support/temp_folder.h"

namespace {

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// -1 when stat fails, for example when the file does not exist.
long file_size(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

// Sample counts are rounded down to a multiple of this because the trailing partial block never
// reaches the file.
constexpr size_t kBlock = LameMp3Encoder::kBlockSamples;
// The division assumes 16 samples per millisecond (16 kHz), giving 36 ms per frame.
constexpr int kMsPerFrame = 576 / 16;  // MPEG-2 Layer III frames hold 576 samples

class Mp3EncoderTest : public ::testing::Test {
 protected:
  // Skipped rather than failed without ffmpeg, since decode_mp3 depends on it.
  void SetUp() override {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/install-deps.sh)";
  }
  // Records pcm to audio.mp3 in the temp folder with gain off, in 1024-sample pieces. Reusing the
  // same path lets later tests check truncation.
  std::string record(const Samples& pcm) {
    const std::string path = folder.path() + "/audio.mp3";
    encoder.set_file(path, false);
    EXPECT_EQ(encoder.open(), 0);
    encode_in_chunks(encoder, pcm, {1024});
    EXPECT_EQ(encoder.close(), 0);
    return path;
  }

  TempFolder folder;
  LameMp3Encoder encoder;
};

TEST_F(Mp3EncoderTest, ToneBecomesTagsInfoFrameAndMpeg2MonoFramesWithoutTheLastPartialBlock) {
  const Samples pcm = tone(440, 16000, 3 * 16000);  // 18 blocks and three quarters
  // whole is the sample count rounded down to whole blocks, the most the file should tag.
  const size_t whole = pcm.size() / kBlock * kBlock;
  const std::string path = folder.path() + "/audio.mp3";
  encoder.set_file(path, false);
  ASSERT_EQ(encoder.open(), 0);
  // Pieces that split blocks and samples alike.
  encode_in_chunks(encoder, pcm, {512, 1024, 333, 2048, 5120, 4097});
  // Read before close, so it counts only the frames LAME has released so far.
  const int while_recording = encoder.duration();
  ASSERT_EQ(encoder.close(), 0);

  const Mp3Layout layout = read_layout(read_file(path));
  ASSERT_EQ(layout.error, "");
  EXPECT_EQ(layout.info_tag, "Xing");
  EXPECT_EQ(layout.tagged_samples, long(whole));
  // After close, duration is the number of audio frames the walker found times 36 ms.
  EXPECT_EQ(encoder.duration(), layout.audio_frames * kMsPerFrame);
  // LAME holds back about two frames until the flush at close.
  EXPECT_EQ(while_recording % kMsPerFrame, 0);
  EXPECT_LE(while_recording, encoder.duration());
  // Lower bound: whole / 16 ms of input, less three frames (108 ms) still held in the encoder.
  EXPECT_GE(while_recording, int(whole / 16) - 3 * kMsPerFrame);

  const Decoded decoded = decode_mp3(path);
  EXPECT_EQ(decoded.errors, "");
  ASSERT_GE(decoded.pcm.size(), whole);
  // Decoding may add at most one frame of 576 samples beyond the encoded input.
  EXPECT_LE(decoded.pcm.size(), whole + 576);
  // Correlation above 0.99 checks the decoded audio lines up with the tone, not just that its
  // length is right.
  EXPECT_GT(correlation(decoded.pcm.data(), pcm.data(), whole), 0.99);
}

TEST_F(Mp3EncoderTest, DurationAfterCloseKeepsTheValueSavedAtClose) {
  record(tone(440, 8000, 16000));
  const int at_close = encoder.duration();
  EXPECT_GT(at_close, 0);
  const Samples more = tone(440, 8000, 4 * kBlock);
  // The length is in bytes, two per 16-bit sample.
  encoder.encode(more.data(), int(more.size() * 2));  // no recording open: ignored
  EXPECT_EQ(encoder.close(), 0);
  EXPECT_EQ(encoder.duration(), at_close);
}

TEST_F(Mp3EncoderTest, RecordingShorterThanOneBlockHasTagsAndNoAudio) {
  const std::string path = record(tone(440, 8000, kBlock - 1));
  const std::string file = read_file(path);
  const Mp3Layout layout = read_layout(file);
  ASSERT_EQ(layout.error, "");
  // The file ends 128 bytes after the tags, with no audio frame in between.
  EXPECT_EQ(file.size(), layout.tag_end + 128);
  EXPECT_EQ(encoder.duration(), 0);
}

TEST_F(Mp3EncoderTest, SecondOpenTruncatesTheFileAndRecordsAgain) {
  const std::string path = record(tone(440, 8000, 3 * 16000));
  const size_t first_size = read_file(path).size();
  record(tone(880, 8000, 2 * kBlock));
  // A smaller second file shows open truncated the old content instead of appending to it.
  EXPECT_LT(read_file(path).size(), first_size);
  const Mp3Layout layout = read_layout(read_file(path));
  EXPECT_EQ(layout.error, "");
  EXPECT_EQ(layout.tagged_samples, long(2 * kBlock));
  EXPECT_EQ(decode_mp3(path).errors, "");
}

TEST_F(Mp3EncoderTest, OpenWhileRecordingFinishesTheFirstFile) {
  const std::string first = folder.path() + "/first.mp3";
  encoder.set_file(first, false);
  ASSERT_EQ(encoder.open(), 0);
  encode_in_chunks(encoder, tone(440, 8000, 5 * kBlock), {1024});
  encoder.set_file(folder.path() + "/second.mp3", false);
  ASSERT_EQ(encoder.open(), 0);
  // The new open resets duration to 0, and the first file is finished with its own sample count.
  EXPECT_EQ(encoder.duration(), 0);
  const Mp3Layout layout = read_layout(read_file(first));
  EXPECT_EQ(layout.error, "");
  EXPECT_EQ(layout.tagged_samples, long(5 * kBlock));
}

TEST(Mp3EncoderWithoutRecording, EncodeAndCloseDoNothing) {
  LameMp3Encoder encoder;
  const Samples pcm = tone(440, 8000, kBlock);
  EXPECT_EQ(encoder.encode(pcm.data(), int(pcm.size() * 2)), 0);
  EXPECT_EQ(encoder.close(), 0);
  EXPECT_EQ(encoder.duration(), 0);
}

TEST(Mp3EncoderOpen, FailsWithOneWhenTheFileCannotBeMade) {
  TempFolder folder;
  const std::string locked = folder.path() + "/locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
  const std::string base = folder.path() + "/";
  // The padded names make the whole path exactly 255 or 256 characters long; 255 opens, 256 is
  // refused.
  struct Case {
    const char* what;
    std::string path;
    int result;
  } cases[] = {
      {"empty path", "", 1},
      {"255 characters", base + std::string(255 - base.size(), 'a'), 0},
      {"256 characters", base + std::string(256 - base.size(), 'b'), 1},
      {"missing folder", base + "missing/audio.mp3", 1},
      {"unwritable folder", locked + "/audio.mp3", 1},
      {"a NUL, where the system would cut the path", base + std::string("cut\0/audio.mp3", 14),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // rfind(locked, 0) == 0 is a prefix test, so only paths under the read-only folder are
    // skipped.
    if (geteuid() == 0 && c.path.rfind(locked, 0) == 0) continue;  // root writes anywhere
    LameMp3Encoder encoder;
    encoder.set_file(c.path, false);
    EXPECT_EQ(encoder.open(), c.result);
    // A failed open leaves no file behind, and a successful one creates it at once.
    EXPECT_EQ(file_exists(c.path), c.result == 0);
  }
}

TEST(Mp3EncoderClose, ReportsAFileThatCouldNotBeWritten) {
  TempFolder folder;
  LameMp3Encoder encoder;
  encoder.set_file(folder.path() + "/audio.mp3", false);
  ASSERT_EQ(encoder.open(), 0);
  // The file may not grow past the leading tag (this test program alone).
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit before = limit;
  // Caps file size at what open has already written, so every later write fails and close must
  // return 1.
  limit.rlim_cur = file_size(folder.path() + "/audio.mp3");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  encode_in_chunks(encoder, tone(440, 8000, 8 * kBlock), {1024});
  EXPECT_EQ(encoder.close(), 1);
  // Restores the limit so later tests in this process can write files again.
  setrlimit(RLIMIT_FSIZE, &before);
}

// A link planted as audio.mp3 used to make the recording overwrite the
// link's target; a FIFO would have held the open for ever.
TEST(Mp3EncoderOpen, RefusesWhatIsPlantedUnderTheRecordingsName) {
  TempFolder folder;
  const std::string victim = folder.path() + "/victim.txt";
  write_text(victim, "precious");
  const std::string path = folder.path() + "/audio.mp3";
  struct Case {
    const char* what;
    std::function<int()> plant;
  };
  const Case cases[] = {
      {"a link to a file", [&] { return symlink(victim.c_str(), path.c_str()); }},
      {"a dangling link", [&] { return symlink((folder.path() + "/new").c_str(), path.c_str()); }},
      {"a FIFO", [&] { return mkfifo(path.c_str(), 0600); }},
      {"a folder", [&] { return mkdir(path.c_str(), 0700); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.plant(), 0);
    LameMp3Encoder encoder;
    encoder.set_file(path, false);
    EXPECT_EQ(encoder.open(), 1);
    EXPECT_NE(encoder.error_text(), "");
    // close after a refused open returns 0, since nothing is open.
    EXPECT_EQ(encoder.close(), 0);
    // Each planted object is removed so the next case plants on a free name.
    ASSERT_EQ(remove(path.c_str()), 0);
  }
  // The link's target keeps its text, and the dangling link's target is never created.
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_FALSE(file_exists(folder.path() + "/new"));
}

TEST(Mp3EncoderOpen, NewRecordingIsReadableByItsUserAlone) {
  TempFolder folder;
  const std::string path = folder.path() + "/audio.mp3";
  LameMp3Encoder encoder;
  encoder.set_file(path, false);
  ASSERT_EQ(encoder.open(), 0);
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Only the permission bits are compared, and they must be owner read and write alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// rec_time used to report the last recording's length after a start whose
// file could not be opened.
TEST_F(Mp3EncoderTest, FailedOpenLeavesNoLengthOfTheRecordingBefore) {
  record(tone(440, 8000, 16000));
  ASSERT_GT(encoder.duration(), 0);
  encoder.set_file(folder.path() + "/missing/audio.mp3", false);
  EXPECT_EQ(encoder.open(), 1);
  // A failed open resets duration to 0 rather than keeping the previous recording's length.
  EXPECT_EQ(encoder.duration(), 0);
}

// A process killed outright used to leave a file cut at a 4 KiB boundary,
// and nothing at all for the first second or so.
TEST_F(Mp3EncoderTest, EncodedAudioIsInTheFileBeforeTheRecordingEnds) {
  const std::string path = folder.path() + "/audio.mp3";
  encoder.set_file(path, false);
  ASSERT_EQ(encoder.open(), 0);
  const Samples pcm = tone(440, 8000, 16000);
  encode_in_chunks(encoder, pcm, {1024});
  // Read as the file is now, as after a kill: all but what LAME still holds
  // (a few frames) and the partial block.
  const Decoded decoded = decode_mp3(path);
  // Read while still open: decoding must reach the input less one partial block and four
  // 576-sample frames.
  EXPECT_GE(decoded.pcm.size(), pcm.size() - kBlock - 4 * 576);
  EXPECT_EQ(encoder.close(), 0);
}

// writes_to compares the file itself, not its spelling: "./" and a linked folder match, while
// another file or a same-named file elsewhere does not, and it is false before open and after
// close.
TEST_F(Mp3EncoderTest, KnowsItsOpenFileByAnyOfItsNames) {
  const std::string sub = folder.path() + "/talks";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  ASSERT_EQ(symlink(sub.c_str(), (folder.path() + "/alias").c_str()), 0);
  const std::string path = sub + "/audio.mp3";
  encoder.set_file(path, false);
  EXPECT_FALSE(encoder.writes_to(path)) << "nothing open yet";
  ASSERT_EQ(encoder.open(), 0);
  EXPECT_TRUE(encoder.writes_to(path));
  EXPECT_TRUE(encoder.writes_to(sub + "/./audio.mp3"));
  EXPECT_TRUE(encoder.writes_to(folder.path() + "/alias/audio.mp3"));
  EXPECT_FALSE(encoder.writes_to(folder.path() + "/audio.mp3"));
  write_text(folder.path() + "/other.mp3", "");
  EXPECT_FALSE(encoder.writes_to(folder.path() + "/other.mp3"));
  EXPECT_EQ(encoder.close(), 0);
  EXPECT_FALSE(encoder.writes_to(path));
}

// set_file and duration come from the controller's threads while the record
// thread opens, encodes and closes (run under ThreadSanitizer).
TEST(Mp3EncoderThreads, ControllerSetsFilesAndReadsDurationWhileRecordingsComeAndGo) {
  TempFolder folder;
  const std::string paths[] = {folder.path() + "/a.mp3", folder.path() + "/b.mp3"};
  LameMp3Encoder encoder;
  encoder.set_file(paths[0], false);
  std::atomic<bool> done{false};
  std::atomic<int> odd_durations{0};
  std::thread controller([&] {
    for (int i = 0; !done; ++i) {
      // Alternates between the two paths and turns gain on every third pass, racing the record
      // loop below.
      encoder.set_file(paths[i % 2], i % 3 == 0);
      // Any duration off the 36 ms frame grid counts as a failure.
      if (encoder.duration() % kMsPerFrame != 0) ++odd_durations;
    }
  });
  const Samples pcm = tone(440, 8000, 8 * kBlock);
  // Six full recordings of eight blocks each, while the controller keeps switching names.
  for (int recording = 0; recording < 6; ++recording) {
    EXPECT_EQ(encoder.open(), 0);
    encode_in_chunks(encoder, pcm, {1024});
    EXPECT_EQ(encoder.close(), 0);
  }
  done = true;
  controller.join();
  EXPECT_EQ(odd_durations, 0);
  for (const std::string& path : paths) {
    if (!file_exists(path)) continue;  // the controller may never have named it
    // Every file that was written must parse without layout errors.
    EXPECT_EQ(read_layout(read_file(path)).error, "") << path;
  }
}

}  // namespace
