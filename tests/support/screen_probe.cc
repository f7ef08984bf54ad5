/*
 * Opens the named X display through the platform's X11 screen reader and reads one pixel at a
 * time. wait_pixel polls pixel until a colour appears, and darkened works out an expected colour
 * without touching the screen.
 */
#include "tests/support/screen_probe.h"

#include <chrono>
#include <thread>

#include "platform/linux/backends.h"

ScreenProbe::ScreenProbe(const std::string& display) {
  std::string why_not;
  screen_ = platform::open_x11_screen(display, &why_not);
}

uint32_t ScreenProbe::pixel(int x, int y) {
  const std::vector<uint32_t> colours = screen_->read_pixels({{x, y}});
  // An empty answer gives 0xFFFFFFFF, whose top byte is nonzero, so it never equals a value
  // darkened returns.
  return colours.empty() ? 0xFFFFFFFFu : colours[0];
}

bool ScreenProbe::wait_pixel(int x, int y, uint32_t colour) {
  // 500 tries 20 ms apart make about 10 s, plus the time each read takes.
  for (int i = 0; i < 500; ++i) {
    if (pixel(x, y) == colour) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// For a channel of 0xFF: (255 × 89 + 127) / 255 = 89, so 0xFFFFFF becomes 0x595959.
uint32_t ScreenProbe::darkened(uint32_t rgb) {
  // Black at alpha 0xA6 over each channel: v × 89 / 255, rounded.
  const auto part = [&](int shift) { return (((rgb >> shift) & 0xFF) * 89 + 127) / 255; };
  return (part(16) << 16) | (part(8) << 8) | part(0);
}
