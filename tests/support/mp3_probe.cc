/*
 * Runs ffprobe and ffmpeg through the shell to inspect and decode MP3 recordings, and measures how
 * strong a tone is in the decoded samples. Paths are single-quoted for the shell, and each
 * command's whole standard output comes back as text. probe_mp3 parses that text as key=value
 * lines, and decode_mp3 reads it as raw samples.
 */
#include "tests/support/mp3_probe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace {

// Single-quotes `text` for the shell.
std::string quoted(const std::string& text) {
  std::string out = "'";
  // Each embedded quote becomes '\'' which closes the quoted string, adds an escaped quote and
  // reopens it, so a'b turns into 'a'\''b'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string output_of(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  // Empty when the command cannot be started; standard error is captured only when the command
  // redirects it.
  if (!pipe) return {};
  std::string out;
  char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  return out;
}

}  // namespace

bool have_ffmpeg() {
  return std::system("ffmpeg -version >/dev/null 2>&1") == 0 &&
         std::system("ffprobe -version >/dev/null 2>&1") == 0;
}

Mp3Probe probe_mp3(const std::string& path) {
  Mp3Probe probe;
  std::istringstream out(output_of("ffprobe -v error -show_streams -show_format " + quoted(path)));
  std::string section;
  for (std::string line; std::getline(out, line);) {
    // Bracketed lines open or close a section, and the closing line such as [/STREAM] becomes the
    // section too, so keys after it are ignored.
    if (!line.empty() && line[0] == '[') {
      section = line;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    // Only the first value of each key is kept, so with several streams the earlier one wins.
    if (section == "[STREAM]" && probe.stream.count(key) == 0) probe.stream[key] = value;
    if (section == "[FORMAT]" && key == "duration") probe.duration_s = std::atof(value.c_str());
  }
  probe.ok = probe.stream["codec_type"] == "audio";
  return probe;
}

bool duration_is_estimated(const std::string& path) {
  const std::string warnings =
      output_of("ffprobe -v warning -show_entries format=duration " + quoted(path) + " 2>&1");
  return warnings.find("Estimating duration") != std::string::npos;
}

std::vector<int16_t> decode_mp3(const std::string& path) {
  const std::string raw =
      output_of("ffmpeg -v error -i " + quoted(path) + " -f s16le -ac 1 -ar 16000 -");
  // Bytes are taken as little-endian 16-bit pairs, and an odd trailing byte is dropped.
  std::vector<int16_t> samples(raw.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(uint8_t(raw[2 * i]) | (uint8_t(raw[2 * i + 1]) << 8));
  }
  return samples;
}

double tone_amplitude(const std::vector<int16_t>& samples, size_t begin, size_t end, double hz) {
  constexpr size_t kStretch = 400;
  end = std::min(end, samples.size());
  double total = 0;
  int stretches = 0;
  // Only whole 400-sample stretches count. With begin 0 and end 1000 the stretches start at 0 and
  // 400, and the last 200 samples are left out; fewer than 400 samples give 0.
  for (size_t start = begin; start + kStretch <= end; start += kStretch, ++stretches) {
    double re = 0, im = 0, weight = 0;
    for (size_t i = 0; i < kStretch; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / kStretch);
      const double phase = 2 * M_PI * hz * double(i) / 16000.0;
      re += w * samples[start + i] * std::cos(phase);
      im += w * samples[start + i] * std::sin(phase);
      weight += w;
    }
    // Doubling and dividing by the window's sum scales the term so that a pure sine of amplitude A
    // at hz reads about A.
    total += 2 * std::sqrt(re * re + im * im) / weight;
  }
  return stretches > 0 ? total / stretches : 0;
}
