#pragma once
// Helpers of the MP3 encoder tests: test signals, the layout of an MP3
// file, and decoding through ffmpeg as an independent decoder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class AudioEncoder;

using Samples = std::vector<int16_t>;

// A sine of `peak` (in sample units) at 16 kHz.
Samples tone(double hertz, double peak, size_t samples);

// Hands `pcm` to the encoder in pieces whose sizes cycle through `chunks`
// (bytes; a piece may split a sample).
void encode_in_chunks(AudioEncoder& encoder, const Samples& pcm,
                      const std::vector<size_t>& chunks);

struct Mp3Layout {
  std::string error;     // empty when the file reads as tags around frames
  size_t tag_end = 0;    // bytes before the first frame: the ID3v2 tag
  std::string info_tag;  // "Xing" or "Info" when the first frame carries it
  int audio_frames = 0;  // frames after the information frame
  // Samples the information frame says were encoded: its frame count times
  // 576, less the encoder delay and padding of its LAME extension; -1
  // without one.
  long tagged_samples = -1;
};

// Expects an ID3v2 tag, then MPEG-2 Layer III frames of 16 kHz mono that
// follow each other without a gap, then a 128-byte ID3v1 tag at the end.
Mp3Layout read_layout(const std::string& file);

bool have_ffmpeg();

struct Decoded {
  Samples pcm;
  std::string errors;  // what ffmpeg said at its "error" level
};
// 16 kHz mono, with the encoder delay removed (ffmpeg reads it from the
// information frame). ffmpeg's trimming of the padding at the end depends
// on the content: up to one frame of padding may remain.
Decoded decode_mp3(const std::string& path);

double rms(const int16_t* samples, size_t count);
double rms_db(const int16_t* samples, size_t count);  // dB below full scale
// Pearson correlation of the first `count` samples of both.
double correlation(const int16_t* a, const int16_t* b, size_t count);
