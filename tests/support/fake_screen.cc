/*
 * An in-memory desktop that tests paint with fill and show and that the code under test reads
 * through read_pixels and capture. One mutex guards the picture, the monitor and presentation
 * settings, the hooks and the counters, and a condition variable wakes wait_captures each time a
 * capture is recorded. Each read holds a ReadInProgress for its whole length, hooks included, so
 * most_reads_at_once counts reads that overlap. Hooks are copied under the lock and run outside
 * it, so they may call fill or show themselves.
 */
#include "tests/support/fake_screen.h"

#include <algorithm>
#include <chrono>

// Raises reads_now_ while it lives and keeps the peak in most_reads_; two reads that overlap make
// the peak 2.
class FakeScreen::ReadInProgress {
 public:
  explicit ReadInProgress(FakeScreen& screen) : screen_(screen) {
    std::lock_guard<std::mutex> lock(screen_.mutex_);
    screen_.most_reads_ = std::max(screen_.most_reads_, ++screen_.reads_now_);
  }
  ~ReadInProgress() {
    std::lock_guard<std::mutex> lock(screen_.mutex_);
    --screen_.reads_now_;
  }

 private:
  FakeScreen& screen_;
};

platform::ScreenImage plain_image(int width, int height, uint32_t rgb) {
  platform::ScreenImage image;
  image.width = width;
  image.height = height;
  // Pixels are stored row by row as blue, green, red bytes, so 0x2050A0 becomes A0 50 20.
  image.bgr.reserve(size_t(width) * size_t(height) * 3);
  for (int i = 0; i < width * height; ++i) {
    image.bgr.push_back(rgb & 0xff);
    image.bgr.push_back((rgb >> 8) & 0xff);
    image.bgr.push_back((rgb >> 16) & 0xff);
  }
  return image;
}

FakeScreen::FakeScreen(int width, int height)
    : desktop_(plain_image(width, height, 0)), monitors_{{0, 0, width, height}} {}

void FakeScreen::set_monitors(std::vector<platform::ScreenRect> monitors) {
  std::lock_guard<std::mutex> lock(mutex_);
  monitors_ = std::move(monitors);
}

void FakeScreen::set_presentation(std::optional<platform::ScreenRect> window) {
  std::lock_guard<std::mutex> lock(mutex_);
  presentation_ = window;
}

void FakeScreen::fill(const platform::ScreenRect& area, uint32_t rgb) {
  show(plain_image(area.width(), area.height(), rgb), {area.left, area.top});
}

void FakeScreen::show(const platform::ScreenImage& image, platform::ScreenPoint at) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const int dx = at.x + x, dy = at.y + y;
      // Pixels that fall outside the desktop are dropped, so an image may hang over its edges.
      if (dx < 0 || dy < 0 || dx >= desktop_.width || dy >= desktop_.height) continue;
      std::copy_n(&image.bgr[(size_t(y) * image.width + x) * 3], 3,
                  &desktop_.bgr[(size_t(dy) * desktop_.width + dx) * 3]);
    }
  }
}

void FakeScreen::before_pixel_read(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(mutex_);
  before_pixel_read_ = std::move(action);
}

void FakeScreen::after_capture(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(mutex_);
  after_capture_ = std::move(action);
}

std::vector<platform::ScreenRect> FakeScreen::captured() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return captured_;
}

bool FakeScreen::wait_captures(size_t count) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return captured_.size() >= count; });
}

int FakeScreen::most_reads_at_once() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return most_reads_;
}

std::vector<platform::ScreenRect> FakeScreen::monitors() {
  std::lock_guard<std::mutex> lock(mutex_);
  return monitors_;
}

std::optional<platform::ScreenRect> FakeScreen::presentation_window() {
  std::lock_guard<std::mutex> lock(mutex_);
  return presentation_;
}

std::vector<uint32_t> FakeScreen::read_pixels(const std::vector<platform::ScreenPoint>& points) {
  ReadInProgress read(*this);
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    action = before_pixel_read_;
  }
  // The hook runs unlocked because it may repaint through show or fill, which take the mutex.
  if (action) action();
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint32_t> colours;
  for (const platform::ScreenPoint& p : points) {
    // Points off the desktop read as black (0) rather than failing.
    if (p.x < 0 || p.y < 0 || p.x >= desktop_.width || p.y >= desktop_.height) {
      colours.push_back(0);
      continue;
    }
    const uint8_t* bgr = &desktop_.bgr[(size_t(p.y) * desktop_.width + p.x) * 3];
    // Rebuilds 0xRRGGBB from the stored blue, green, red bytes.
    colours.push_back(uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0]);
  }
  return colours;
}

platform::ScreenImage FakeScreen::capture(const platform::ScreenRect& area) {
  ReadInProgress read(*this);
  platform::ScreenImage image;
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only areas wholly on the desktop with positive size are captured. Right and bottom are
    // exclusive, so right equal to the width is allowed. Any other area returns an empty image and
    // is not recorded.
    if (area.left < 0 || area.top < 0 || area.right > desktop_.width ||
        area.bottom > desktop_.height || area.width() <= 0 || area.height() <= 0) {
      return image;
    }
    image.width = area.width();
    image.height = area.height();
    for (int y = area.top; y < area.bottom; ++y) {
      const auto row = desktop_.bgr.begin() + (size_t(y) * desktop_.width + area.left) * 3;
      image.bgr.insert(image.bgr.end(), row, row + size_t(area.width()) * 3);
    }
    // The capture is recorded and signalled before the hook runs, so a waiter may go on while the
    // hook is still running.
    captured_.push_back(area);
    changed_.notify_all();
    action = after_capture_;
  }
  if (action) action();
  return image;
}
