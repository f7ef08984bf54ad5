#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/desktop.h"

// A desktop in memory for the slide snapshots: a picture of the whole
// desktop, its monitors and the presentation window, all set by the test;
// it counts what is read. Safe from any thread.
class FakeScreen final : public platform::ScreenReader {
 public:
  // A black desktop of `width` × `height`, one monitor covering it, no
  // presentation.
  FakeScreen(int width, int height);

  void set_monitors(std::vector<platform::ScreenRect> monitors);
  void set_presentation(std::optional<platform::ScreenRect> window);
  // Paints `area` in `rgb` (0xRRGGBB).
  void fill(const platform::ScreenRect& area, uint32_t rgb);
  // Puts `image` on the desktop with its top left corner at `at`.
  void show(const platform::ScreenImage& image, platform::ScreenPoint at);
  // Runs `action` before every pixel read (an animation moves on there).
  void before_pixel_read(std::function<void()> action);
  // Runs `action` after every capture.
  void after_capture(std::function<void()> action);

  // The areas captured so far, in order.
  std::vector<platform::ScreenRect> captured() const;
  // Waits up to 30 s (a sanitizer build on a busy machine is slow) until
  // `count` captures have been made.
  bool wait_captures(size_t count) const;
  // The most reads (of pixels or areas) that were under way at once.
  int most_reads_at_once() const;

  std::vector<platform::ScreenRect> monitors() override;
  std::optional<platform::ScreenRect> presentation_window() override;
  std::vector<uint32_t> read_pixels(const std::vector<platform::ScreenPoint>& points) override;
  platform::ScreenImage capture(const platform::ScreenRect& area) override;

 private:
  // Counts a read under way while it lives.
  class ReadInProgress;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  platform::ScreenImage desktop_;
  std::vector<platform::ScreenRect> monitors_;
  std::optional<platform::ScreenRect> presentation_;
  std::function<void()> before_pixel_read_;
  std::function<void()> after_capture_;
  std::vector<platform::ScreenRect> captured_;
  int reads_now_ = 0;
  int most_reads_ = 0;
};

// An image of `width` × `height` in one colour (0xRRGGBB).
platform::ScreenImage plain_image(int width, int height, uint32_t rgb);
