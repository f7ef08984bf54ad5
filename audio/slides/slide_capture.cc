#include "audio/slides/slide_capture.h"

#include <opencv2/imgproc.hpp>

namespace {

constexpr int kMaxStablePasses = 10;
constexpr int kMaxChanges = 5;

}  // namespace

std::optional<platform::ScreenRect> choose_monitor(
    std::vector<platform::ScreenRect> monitors, int number,
    const std::optional<platform::ScreenRect>& presentation) {
  if (monitors.size() > kMaxSlideMonitors) monitors.resize(kMaxSlideMonitors);
  if (monitors.empty()) return std::nullopt;
  const int count = int(monitors.size());
  size_t index = (number >= 1 && number <= count) ? size_t(number - 1) : 0;
  if (presentation) {
    const int32_t centre = (presentation->left + presentation->right) / 2;
    size_t found = 0;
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

std::vector<platform::ScreenPoint> sample_points(const platform::ScreenRect& monitor) {
  const int32_t qx = monitor.width() / 4;
  const int32_t qy = monitor.height() / 4;
  std::vector<platform::ScreenPoint> points;
  if (qx <= 0 || qy <= 0) return points;
  for (int32_t x = monitor.left + qx; x < monitor.right; x += qx) {
    for (int32_t y = monitor.top + qy; y < monitor.bottom; y += qy) points.push_back({x, y});
  }
  return points;
}

int wait_for_stable_screen(platform::ScreenReader& screen, const platform::ScreenRect& monitor,
                           const std::function<void()>& pause) {
  const std::vector<platform::ScreenPoint> points = sample_points(monitor);
  std::vector<uint32_t> last = screen.read_pixels(points);
  int changes = 0;
  int passes = 0;
  while (passes < kMaxStablePasses && last.size() == points.size()) {
    const std::vector<uint32_t> now = screen.read_pixels(points);
    ++passes;
    if (now.size() != points.size()) break;
    for (size_t i = 0; i < points.size(); ++i) changes += now[i] != last[i];
    last = now;
    if (changes <= kMaxChanges) break;
    pause();
  }
  return passes;
}

int size_divisor(int width, bool compress) {
  const int limit = compress ? 2000 : 8000;
  return width <= limit ? 1 : (width + limit - 1) / limit;
}

cv::Mat capture_monitor(platform::ScreenReader& screen, const platform::ScreenRect& monitor,
                        bool compress) {
  platform::ScreenImage image = screen.capture(monitor);
  if (image.empty() || image.bgr.size() != size_t(image.width) * size_t(image.height) * 3) {
    return cv::Mat();
  }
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
