#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The data set's WAV files: RIFF, PCM 16-bit little-endian, 16000 Hz, two
// channels (mic 1, mic 2). Anything else is refused. Pure; safe from any
// thread.

// Where the samples lie in a file.
struct WavLayout {
  size_t data_offset = 0;
  size_t data_bytes = 0;
};

// Every chunk before the samples must lie in `head` (the file's first
// bytes); `file_size` bounds the sample chunk. False, with the reason in
// *error, for any other format or a chunk that runs past the file.
bool parse_wav_layout(const std::string& head, size_t file_size, WavLayout* layout,
                      std::string* error);

struct StereoPcm {
  std::vector<int16_t> mic1, mic2;
};

// The two channels of a whole file's bytes.
bool parse_stereo_wav(const std::string& file, StereoPcm* pcm, std::string* error);
