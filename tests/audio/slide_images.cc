/*
 * Draws test slides into platform::ScreenImage buffers of packed BGR bytes, three per pixel, row
 * by row. chequer_slide sets pixels itself. deck_slide and with_pointer draw with OpenCV on a
 * cv::Mat. from_mat copies a Mat into an image, while as_mat views an image's own bytes so drawing
 * changes it in place.
 */
#include "tests/audio/slide_images.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

// Converts 0xRRGGBB to OpenCV's BGR order: 0x1f3a5f becomes (0x5f, 0x3a, 0x1f).
cv::Scalar bgr_of(uint32_t rgb) { return cv::Scalar(rgb & 0xff, (rgb >> 8) & 0xff, rgb >> 16); }

platform::ScreenImage from_mat(const cv::Mat& mat) {
  platform::ScreenImage image;
  image.width = mat.cols;
  image.height = mat.rows;
  // This reads a continuous 8-bit 3-channel Mat, as the ones deck_slide draws are.
  image.bgr.assign(mat.data, mat.data + mat.total() * 3);
  return image;
}

cv::Mat as_mat(platform::ScreenImage& image) {
  // No copy is made: drawing on the result writes into image.bgr, which must outlive it and keep
  // its size.
  return cv::Mat(image.height, image.width, CV_8UC3, image.bgr.data());
}

}  // namespace

platform::ScreenImage chequer_slide(int width, int height, int n) {
  platform::ScreenImage image;
  image.width = width;
  image.height = height;
  image.bgr.resize(size_t(width) * height * 3);
  // Each slide its own mix of cells; neighbours differ in about half.
  const unsigned cells = (unsigned(n) * 0x9E3779B1u) >> 16;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Cell is row * 4 + column. At 1920 × 1080, pixel (1000, 600) is column 1000 * 4 / 1920 = 2
      // and row 600 * 4 / 1080 = 2, so cell 10.
      const int cell = (y * 4 / height) * 4 + x * 4 / width;
      const uint8_t value = (cells >> cell) & 1u ? 255 : 0;
      for (int c = 0; c < 3; ++c) image.bgr[(size_t(y) * width + x) * 3 + c] = value;
    }
  }
  return image;
}

platform::ScreenImage deck_slide(int width, int height, const DeckSlide& slide) {
  cv::Mat mat(height, width, CV_8UC3, bgr_of(slide.background));
  // At 540 rows the unit is 0.5, so the header band is 75 rows high.
  const double unit = height / 1080.0;  // the template is laid out for 1080 rows
  const int header = int(150 * unit);
  cv::rectangle(mat, cv::Rect(0, 0, width, header), bgr_of(0x1f3a5f), cv::FILLED);
  cv::putText(mat, slide.title, cv::Point(int(80 * unit), int(105 * unit)),
              cv::FONT_HERSHEY_SIMPLEX, 2.2 * unit, bgr_of(0xffffff), std::max(1, int(4 * unit)),
              cv::LINE_AA);
  // Bullets go 90 units apart from baseline 280. end_of_text follows the right end of the last
  // bullet for the cursor; without bullets it stays at x 140 on the first baseline.
  int baseline = int(280 * unit);
  cv::Point end_of_text(int(140 * unit), baseline);
  for (const std::string& bullet : slide.bullets) {
    cv::circle(mat, cv::Point(int(100 * unit), baseline - int(14 * unit)), int(9 * unit),
               bgr_of(0x1f3a5f), cv::FILLED, cv::LINE_AA);
    int ignored = 0;
    const cv::Size size = cv::getTextSize(bullet, cv::FONT_HERSHEY_SIMPLEX, 1.3 * unit,
                                          std::max(1, int(2 * unit)), &ignored);
    cv::putText(mat, bullet, cv::Point(int(140 * unit), baseline), cv::FONT_HERSHEY_SIMPLEX,
                1.3 * unit, bgr_of(0x303030), std::max(1, int(2 * unit)), cv::LINE_AA);
    end_of_text = cv::Point(int(140 * unit) + size.width, baseline);
    baseline += int(90 * unit);
  }
  if (slide.text_cursor) {
    const int x = end_of_text.x + int(10 * unit);
    // The cursor is 2 units wide and 44 high, reaching 36 above the baseline and 8 below.
    cv::rectangle(mat, cv::Rect(x, end_of_text.y - int(36 * unit), std::max(1, int(2 * unit)),
                                int(44 * unit)),
                  bgr_of(0x000000), cv::FILLED);
  }
  // The footer rule lies 70 units above the bottom, 80 units in from each side.
  cv::line(mat, cv::Point(int(80 * unit), height - int(70 * unit)),
           cv::Point(width - int(80 * unit), height - int(70 * unit)), bgr_of(0x1f3a5f),
           std::max(1, int(3 * unit)));
  return from_mat(mat);
}

platform::ScreenImage with_pointer(platform::ScreenImage image, int x, int y) {
  // The image is taken by value and as_mat views its bytes, so the drawing lands in this copy,
  // which is returned.
  cv::Mat mat = as_mat(image);
  // The seven points stay within x..x+11 and y..y+18, which is 12 × 19 pixels; a black fill with a
  // white outline shows on light and dark backgrounds.
  const std::vector<cv::Point> arrow = {{x, y},          {x, y + 16},     {x + 4, y + 12},
                                        {x + 7, y + 18}, {x + 9, y + 17}, {x + 6, y + 11},
                                        {x + 11, y + 11}};
  cv::fillPoly(mat, std::vector<std::vector<cv::Point>>{arrow}, bgr_of(0x000000));
  cv::polylines(mat, std::vector<std::vector<cv::Point>>{arrow}, true, bgr_of(0xffffff), 1);
  return image;
}
