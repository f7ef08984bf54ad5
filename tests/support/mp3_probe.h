#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What ffprobe and ffmpeg make of an MP3 file, for checking recordings.
struct Mp3Probe {
  bool ok = false;                           // ffprobe read it as audio
  std::map<std::string, std::string> stream;  // first audio stream's fields
  double duration_s = 0;                      // the format's duration
};

// True when ffmpeg and ffprobe can be run.
bool have_ffmpeg();
Mp3Probe probe_mp3(const std::string& path);
// True when ffprobe has to estimate the file's duration from its bit rate,
// as it does for an MP3 without the information frame that counts frames.
bool duration_is_estimated(const std::string& path);
// The file decoded to 16 kHz mono 16-bit samples; empty when it cannot be.
std::vector<int16_t> decode_mp3(const std::string& path);

// The amplitude of the `hz` component of `samples` (16 kHz) in [begin, end):
// the mean over Hann-windowed stretches of 400 samples (25 ms) of one
// discrete Fourier term each. Short stretches keep the measure steady when
// the signal's phase jumps now and then, as it does where the dongle's
// decoder leaves out the last sample of each block.
double tone_amplitude(const std::vector<int16_t>& samples, size_t begin, size_t end, double hz);
