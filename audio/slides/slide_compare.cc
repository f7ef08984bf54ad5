#include "audio/slides/slide_compare.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

// A blinking text cursor or the mouse pointer: a few cells.
constexpr int kMaxStillCells = 4;

}  // namespace

cv::Mat slide_thumbnail(const cv::Mat& slide) {
  if (slide.empty()) return cv::Mat();
  cv::Mat colour = slide;
  if (slide.channels() == 4) cv::cvtColor(slide, colour, cv::COLOR_BGRA2BGR);
  const cv::Size cells((slide.cols + kCellPixels - 1) / kCellPixels,
                       (slide.rows + kCellPixels - 1) / kCellPixels);
  cv::Mat thumbnail;
  cv::resize(colour, thumbnail, cells, 0, 0, cv::INTER_AREA);
  return thumbnail;
}

int slide_distance(const cv::Mat& a, const cv::Mat& b, int tolerance) {
  if (a.size() != b.size() || a.type() != b.type()) {
    return int(std::max(a.total(), b.total()));
  }
  cv::Mat difference;
  cv::absdiff(a, b, difference);
  const int channels = difference.channels();
  int changed = 0;
  for (int row = 0; row < difference.rows; ++row) {
    const uint8_t* cell = difference.ptr<uint8_t>(row);
    for (int column = 0; column < difference.cols; ++column, cell += channels) {
      changed += *std::max_element(cell, cell + channels) > tolerance;
    }
  }
  return changed;
}

bool slide_changed(int distance, bool fine) { return distance > (fine ? 2 : 10); }

bool slide_still(const cv::Mat& before, const cv::Mat& after) {
  return slide_distance(before, after, kStillChange) <= kMaxStillCells;
}
