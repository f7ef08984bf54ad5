/*
 * Builds test audio by piping espeak-ng's WAV through sox into 16 kHz mono signed 16-bit
 * little-endian samples, and pads it with silence into talks. Transcripts are scored by word-level
 * edit distance after both texts are cut down to lower-case words. can_speak and
 * have_recognition_model only check that the tools and the model file are present, so tests can
 * skip.
 */
#include "tests/support/spoken_text.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

namespace {

// The shell-safe form of `text`: single-quoted.
std::string quoted(const std::string& text) {
  // Each embedded quote becomes '\'' (close the quoted run, add an escaped quote, reopen), so it's
  // becomes 'it'\''s'.
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

bool can_speak() {
  return access("/usr/bin/espeak-ng", X_OK) == 0 && access("/usr/bin/sox", X_OK) == 0;
}

std::vector<int16_t> spoken(const std::string& text) { return spoken(text, "en-us+f2"); }

std::vector<int16_t> spoken(const std::string& text, const std::string& voice, int speed) {
  // sox dithers when it resamples, with fresh random noise each run unless
  // asked to repeat itself (-R): the same text must give the same samples,
  // or a recogniser's words change from run to run with the noise in the
  // silences.
  const std::string command = "espeak-ng -v " + quoted(voice) + " -s " + std::to_string(speed) +
                              " --stdout " + quoted(text) +
                              " | sox -q -R -t wav - -t raw -r 16000 -c 1 -b 16 -e signed -L -";
  std::vector<int16_t> samples;
  FILE* pipe = popen(command.c_str(), "r");
  // A failed popen gives an empty vector, the same as a failed command.
  if (!pipe) return samples;
  int16_t block[4096];
  size_t n;
  while ((n = fread(block, sizeof block[0], 4096, pipe)) > 0) samples.insert(samples.end(), block, block + n);
  // A nonzero status from the pipeline throws away what was read, so a failure gives no samples
  // rather than partial ones.
  if (pclose(pipe) != 0) samples.clear();
  return samples;
}

// 16 samples per millisecond at 16 kHz: 250 ms gives 4000 zero samples.
std::vector<int16_t> silence(int ms) { return std::vector<int16_t>(static_cast<size_t>(ms) * 16); }

std::vector<int16_t> spoken_talk(const std::vector<std::string>& sentences, int lead_ms,
                                 int pause_ms) {
  std::vector<int16_t> pcm = silence(lead_ms);
  const std::vector<int16_t> pause = silence(pause_ms);
  for (const std::string& sentence : sentences) {
    // Each sentence uses the default voice and speed. A sentence that gives no samples adds
    // nothing, but its pause still follows.
    const std::vector<int16_t> words = spoken(sentence);
    pcm.insert(pcm.end(), words.begin(), words.end());
    pcm.insert(pcm.end(), pause.begin(), pause.end());
  }
  return pcm;
}

bool have_recognition_model() {
  return access("/usr/share/pocketsphinx/model/en-us/en-us.lm.bin", R_OK) == 0;
}

std::vector<std::string> words_of(const std::string& text) {
  std::string cleaned;
  for (unsigned char c : text) {
    // Anything but letters, digits and apostrophes becomes a space, so "Slide, please!" splits
    // into slide and please, while don't stays one word.
    cleaned += std::isalnum(c) || c == '\'' ? static_cast<char>(std::tolower(c)) : ' ';
  }
  std::istringstream in(cleaned);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

double word_error_rate(const std::string& reference, const std::string& transcript) {
  const std::vector<std::string> ref = words_of(reference);
  const std::vector<std::string> hyp = words_of(transcript);
  // Edit distance over words, one row at a time.
  std::vector<size_t> row(hyp.size() + 1);
  // row[j] holds the distance from the first i reference words to the first j transcript words;
  // row 0 costs j insertions.
  for (size_t j = 0; j <= hyp.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= ref.size(); ++i) {
    // diagonal keeps the previous row's value at j-1 before it is overwritten.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= hyp.size(); ++j) {
      const size_t above = row[j];
      // Deletion, insertion, or a match or substitution that costs 1 only when the words differ.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (ref[i - 1] != hyp[j - 1])});
      diagonal = above;
    }
  }
  // Reference "next slide please" against transcript "next side" gives distance 2 (one
  // substitution, one deletion) over 3 words, about 0.667. An empty reference scores 0 whatever
  // the transcript.
  return ref.empty() ? 0.0 : static_cast<double>(row[hyp.size()]) / ref.size();
}
