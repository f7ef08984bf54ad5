#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Reads a 16 kHz, 16-bit, two-channel PCM WAV file (the training data's
// format) into interleaved samples. Anything else is refused with a reason.
bool read_stereo_wav(const std::string& path, std::vector<int16_t>* samples,
                     std::string* error);
