#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/desktop.h"

// Reads single pixels of a test's X display, for the effect programs'
// tests: what a point shows now, or waiting until it shows a colour.
class ScreenProbe {
 public:
  explicit ScreenProbe(const std::string& display);
  // False when the display could not be read.
  bool usable() const { return screen_ != nullptr; }
  platform::ScreenReader& screen() { return *screen_; }

  uint32_t pixel(int x, int y);
  // Waits up to 10 s until (x, y) shows `colour`.
  bool wait_pixel(int x, int y, uint32_t colour);

  // What the spotlight leaves of `rgb` outside its circle: 35 % of each
  // channel (89 / 255, rounded), as black at 65 % alpha drawn over it.
  static uint32_t darkened(uint32_t rgb);

 private:
  std::unique_ptr<platform::ScreenReader> screen_;
};
