#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes 16-bit PCM `samples` (interleaved when `channels` > 1) as a WAV file.
void write_wav(const std::string& path, uint16_t channels, uint32_t rate,
               const std::vector<int16_t>& samples);
