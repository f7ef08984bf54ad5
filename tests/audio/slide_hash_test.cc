/*
 * Tests a 64-bit slide hash whose bits mark which of 64 coefficients of a picture are at or above
 * their mean. It also tests hash_distance, which counts differing bits, and slide_changed, which
 * judges that count with a fine or coarse threshold.
 */
#include "audio/slides/slide_hash.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "tests/audio/slide_images.h"

namespace {

cv::Mat as_mat(const platform::ScreenImage& image) {
  return cv::Mat(image.height, image.width, CV_8UC3, const_cast<uint8_t*>(image.bgr.data()))
      .clone();
}

uint64_t hash_of(const platform::ScreenImage& image) { return slide_hash(as_mat(image)); }

}  // namespace

TEST(SlideHash, BitsAreTheCoefficientsAtOrAboveTheirMean) {
  // A plain picture has the mean alone; a black one has 64 equal values,
  // all of them at the mean.
  EXPECT_EQ(hash_of(coefficient_picture(64, {})), 0x1u);
  // All 64 coefficients are equal and so at the mean, which sets every bit.
  EXPECT_EQ(slide_hash(cv::Mat(64, 64, CV_8UC3, cv::Scalar(0, 0, 0))), ~uint64_t(0));
  // Row 1, column 2 is bit 10.
  EXPECT_EQ(hash_of(coefficient_picture(64, {{1, 2}})), 0x1u | 1u << 10);
  // An empty picture hashes to 0.
  EXPECT_EQ(slide_hash(cv::Mat()), 0u);
}

TEST(SlideHash, SamePictureAtAnotherSizeOrWithAlphaHashesTheSame) {
  const platform::ScreenImage small = coefficient_picture(64, first_coefficients(5));
  const uint64_t hash = hash_of(small);
  EXPECT_EQ(hash_of(coefficient_picture(800, first_coefficients(5))), hash);
  cv::Mat with_alpha;
  cv::cvtColor(as_mat(small), with_alpha, cv::COLOR_BGR2BGRA);
  EXPECT_EQ(slide_hash(with_alpha), hash);
  EXPECT_EQ(hash_distance(hash, hash), 0);
}

TEST(SlideHash, DistanceDecidesWithTheFineAndTheCoarseThreshold) {
  const uint64_t plain = hash_of(coefficient_picture(64, {}));
  struct Case {
    int coefficients;
    bool fine;
    bool changed;
  };
  // The distance equals the number of coefficients set. The fine threshold first reports a change
  // at 3 (2 does not), and the coarse one at 11 (10 does not).
  for (const Case& c : {Case{2, true, false}, Case{3, true, true}, Case{3, false, false},
                        Case{10, false, false}, Case{11, false, true}}) {
    const uint64_t other = hash_of(coefficient_picture(64, first_coefficients(c.coefficients)));
    const int distance = hash_distance(plain, other);
    EXPECT_EQ(distance, c.coefficients);
    EXPECT_EQ(slide_changed(distance, c.fine), c.changed)
        << "distance " << distance << (c.fine ? " fine" : " coarse");
  }
}
