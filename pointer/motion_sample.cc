/*
 * Decodes the pen's 24-byte motion payload into six signed components.
 */
#include "pointer/motion_sample.h"

namespace {

constexpr uint8_t kNegative = 1;
constexpr int kMagnitudesAt = 6;

int32_t component(const uint8_t (&payload)[24], int index) {
  const uint8_t* magnitude = payload + kMagnitudesAt + 3 * index;
  // Three big-endian bytes from offset 6 + 3 * index: 0x01 0x02 0x03 give 66051.
  const int32_t value = (magnitude[0] << 16) | (magnitude[1] << 8) | magnitude[2];
  // The sign flag is the payload byte at the component's own index.
  return payload[index] == kNegative ? -value : value;
}

}  // namespace

MotionSample parse_motion_sample(const uint8_t (&payload)[24]) {
  MotionSample sample;
  for (int i = 0; i < 3; ++i) {
    sample.orientation[i] = component(payload, i);
    sample.rate[i] = component(payload, 3 + i);
  }
  return sample;
}
