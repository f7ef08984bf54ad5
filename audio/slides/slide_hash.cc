/*
 * Hashes a slide from the low frequencies of an 8 × 8 grey copy, and compares two hashes by
 * counting the bits that differ.
 */
#include "audio/slides/slide_hash.h"

#include <opencv2/imgproc.hpp>

#include <bitset>

uint64_t slide_hash(const cv::Mat& image) {
  if (image.empty()) return 0;
  cv::Mat small, grey, real, coefficients, bytes;
  cv::resize(image, small, cv::Size(8, 8), 0, 0, cv::INTER_LINEAR);
  cv::cvtColor(small, grey, image.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  grey.convertTo(real, CV_32F, 1, 0);
  cv::dct(real, coefficients);
  coefficients.convertTo(bytes, CV_8U);  // rounded and saturated to 0..255
  float sum = 0;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) sum += bytes.at<uint8_t>(r, c);
  }
  // Multiplying by 0.015625, which is 1/64, gives the mean of the 64 bytes.
  const float mean = sum * 0.015625f;
  uint64_t hash = 0;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      // A byte equal to the mean sets its bit as well.
      if (bytes.at<uint8_t>(r, c) >= mean) hash |= uint64_t(1) << (8 * r + c);
    }
  }
  return hash;
}

int hash_distance(uint64_t a, uint64_t b) { return int(std::bitset<64>(a ^ b).count()); }

bool slide_changed(int distance, bool fine) { return distance > (fine ? 2 : 10); }
