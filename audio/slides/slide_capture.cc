/*
 * Picks the monitor, captures it scaled down, and repeats captures with thumbnails until the
 * screen stands still. choose_monitor narrows the list to one rectangle and capture_monitor reads
 * and scales that monitor. capture_still_monitor drives the pause-and-compare loop through
 * slide_still.
 */
#include "audio/slides/slide_capture.h"

#include <opencv2/imgproc.hpp>

#include "audio/slides/slide_compare.h"

std::optional<platform::ScreenRect> choose_monitor(
    std::vector<platform::ScreenRect> monitors, int number,
    const std::optional<platform::ScreenRect>& presentation) {
  if (monitors.size() > kMaxSlideMonitors) monitors.resize(kMaxSlideMonitors);
  if (monitors.empty()) return std::nullopt;
  const int count = int(monitors.size());
  // A number outside 1..count, such as 2 with a single monitor, falls back to index 0.
  size_t index = (number >= 1 && number <= count) ? size_t(number - 1) : 0;
  if (presentation) {
    const int32_t centre = (presentation->left + presentation->right) / 2;
    size_t found = 0;
    // The search starts at the numbered monitor, so earlier monitors are skipped. A window whose
    // centre lies in none of them leaves index 0.
    for (size_t i = index; i < monitors.size(); ++i) {
      if (monitors[i].left <= centre && centre < monitors[i].right) {
        found = i;
        break;
      }
    }
    index = found;
  }
  return monitors[index];
}

int size_divisor(int width, bool compress) {
  const int limit = compress ? 2000 : 8000;
  // This is a ceiling division: width 5120 with compress gives (5120 + 1999) / 2000 = 3, so the
  // picture comes out 1706 wide.
  return width <= limit ? 1 : (width + limit - 1) / limit;
}

cv::Mat capture_monitor(platform::ScreenReader& screen, const platform::ScreenRect& monitor,
                        bool compress) {
  platform::ScreenImage image = screen.capture(monitor);
  if (image.empty() || image.bgr.size() != size_t(image.width) * size_t(image.height) * 3) {
    return cv::Mat();
  }
  // The Mat header wraps the image's buffer without copying. The copyTo or resize below gives the
  // returned picture its own pixels before image goes out of scope.
  const cv::Mat full(image.height, image.width, CV_8UC3, image.bgr.data());
  const int n = size_divisor(image.width, compress);
  cv::Mat scaled;
  if (n == 1) {
    full.copyTo(scaled);
  } else {
    cv::resize(full, scaled, cv::Size(image.width / n, image.height / n), 0, 0, cv::INTER_AREA);
  }
  return scaled;
}

namespace {

SlideCapture capture_with_thumbnail(platform::ScreenReader& screen,
                                    const platform::ScreenRect& monitor, bool compress) {
  SlideCapture capture;
  capture.picture = capture_monitor(screen, monitor, compress);
  capture.thumbnail = slide_thumbnail(capture.picture);
  return capture;
}

}  // namespace

SlideCapture capture_still_monitor(platform::ScreenReader& screen,
                                   const platform::ScreenRect& monitor, bool compress,
                                   const std::function<void()>& pause) {
  SlideCapture last = capture_with_thumbnail(screen, monitor, compress);
  for (int pauses = 0; pauses < kMaxStillPauses && !last.empty(); ++pauses) {
    pause();
    SlideCapture next = capture_with_thumbnail(screen, monitor, compress);
    const bool still = slide_still(last.thumbnail, next.thumbnail);
    // The newer capture is kept even when the screen is still, so the latest capture is the one
    // returned.
    last = std::move(next);
    if (still) break;
  }
  return last;
}
