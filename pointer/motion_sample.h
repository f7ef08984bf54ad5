#pragma once
#include <array>
#include <cstdint>

// One sample of the pen's motion sensor (the payload of report 16): three
// orientation and three rate components.
struct MotionSample {
  std::array<int32_t, 3> orientation{};
  std::array<int32_t, 3> rate{};
};

// Reads a 24-byte payload: six sign flags (1 = negative, anything else
// positive), then six unsigned 24-bit big-endian magnitudes, orientation
// first. A pure function.
MotionSample parse_motion_sample(const uint8_t (&payload)[24]);
