/*
 * Reduces slides to thumbnails of cell averages and counts the cells that differ between two
 * thumbnails. slide_changed and slide_still then turn that count into decisions, each with its own
 * threshold.
 */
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
  // Whole cells first, then the strips of part cells along the right and
  // the bottom: OpenCV's area averaging is three times as fast by whole
  // factors.
  const int whole_columns = colour.cols / kCellPixels, whole_rows = colour.rows / kCellPixels;
  const int whole_width = whole_columns * kCellPixels, whole_height = whole_rows * kCellPixels;
  const int rest_width = colour.cols - whole_width, rest_height = colour.rows - whole_height;
  cv::Mat thumbnail(whole_rows + (rest_height > 0), whole_columns + (rest_width > 0), CV_8UC3);
  const auto average = [&](cv::Rect pixels, cv::Rect cells) {
    // Skips a strip with no pixels, such as the right strip when the width divides evenly by 16.
    if (pixels.width <= 0 || pixels.height <= 0) return;
    // into is a view of the thumbnail's cells with matching size and type, so resize writes the
    // averages straight into the thumbnail.
    cv::Mat into = thumbnail(cells);
    cv::resize(colour(pixels), into, cells.size(), 0, 0, cv::INTER_AREA);
  };
  average({0, 0, whole_width, whole_height}, {0, 0, whole_columns, whole_rows});
  average({whole_width, 0, rest_width, whole_height}, {whole_columns, 0, 1, whole_rows});
  average({0, whole_height, whole_width, rest_height}, {0, whole_rows, whole_columns, 1});
  average({whole_width, whole_height, rest_width, rest_height}, {whole_columns, whole_rows, 1, 1});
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
      // The largest channel difference decides, and the comparison adds 1 or 0 to the count.
      changed += *std::max_element(cell, cell + channels) > tolerance;
    }
  }
  return changed;
}

bool slide_changed(int distance, bool fine) { return distance > (fine ? 2 : 10); }

bool slide_still(const cv::Mat& before, const cv::Mat& after) {
  return slide_distance(before, after, kStillChange) <= kMaxStillCells;
}
