#pragma once
// Pictures for the slide tests, made so that their slide hashes are known.
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/desktop.h"

// A grey picture of `size` × `size` pixels (a multiple of 8) built from
// 8 × 8 blocks: a plain grey of 100 plus a cosine pattern for each of
// `coefficients` (row, column of the 8 × 8 transform), each giving that
// coefficient the value 60. Its hash has bit 0 (the mean) and one bit per
// coefficient set, so two of them are as far apart as the coefficients they
// do not share.
platform::ScreenImage coefficient_picture(int size, const std::vector<std::pair<int, int>>& coefficients);

// The first `count` coefficients after the mean, in reading order.
std::vector<std::pair<int, int>> first_coefficients(int count);

// Slide `n`: a 4 × 4 chequer of black and white cells that differs from
// slide to slide.
platform::ScreenImage chequer_slide(int width, int height, int n);
