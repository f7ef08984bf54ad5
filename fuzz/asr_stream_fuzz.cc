// The frames of one session of zelpra_asr_server, as a client sends them:
// the input is a run of frames, each a flags byte, a length (two bytes,
// little-endian) and that many payload bytes. The audio fed on must be every whole sample sent, in
// order.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/asr_server/stream_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<int16_t> fed;
  StreamFrames frames([&](const int16_t* samples, size_t count) {
    fed.insert(fed.end(), samples, samples + count);
  });
  std::vector<char> audio;  // every byte sent as audio
  size_t at = 0;
  while (at + 3 <= size) {
    const int flags = data[at];
    const size_t length = std::min<size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
    const char* payload = length ? reinterpret_cast<const char*>(data + at + 3) : nullptr;
    at += 3 + length;
    const StreamFrames::Step step = frames.take(payload, static_cast<int>(length), flags);
    if (step == StreamFrames::Step::kAudio) audio.insert(audio.end(), payload, payload + length);
    if (step == StreamFrames::Step::kEndInOrder || step == StreamFrames::Step::kEndNow) break;
  }
  if (fed.size() != audio.size() / 2) std::abort();
  if (!fed.empty() && std::memcmp(fed.data(), audio.data(), fed.size() * 2) != 0) std::abort();
  return 0;
}
