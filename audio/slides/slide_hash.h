#pragma once
#include <opencv2/core.hpp>

#include <cstdint>

// The slide hash: 64 bits that stay the same when a slide is shown again
// (scaled, recompressed, slightly shifted) and change when another slide is
// shown. Bit 8 × r + c (bit 0 the least significant) is row r, column c of
// an 8 × 8 table of the image's low frequencies. Pure functions, safe from
// any thread.

// The hash of a blue-green-red image (three or four channels, eight bits
// each); 0 for an empty image.
uint64_t slide_hash(const cv::Mat& image);

// How many bits of the two hashes differ.
int hash_distance(uint64_t a, uint64_t b);

// Whether two slides `distance` apart are different slides: more than 2
// bits apart with fine comparison (the first slide after a page turn),
// more than 10 without.
bool slide_changed(int distance, bool fine);
