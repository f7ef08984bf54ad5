#pragma once
// Capturing the slide: which monitor, when the screen stands still, and at
// what size. Functions of the snapshot thread; each blocks for the screen
// reads it makes.
#include <opencv2/core.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "platform/desktop.h"

// Only this many monitors are considered; further ones are never captured.
inline constexpr size_t kMaxSlideMonitors = 10;

// The monitor to capture: number `number` (from 1) of `monitors` if there
// is one, else the first; but when a `presentation` window is given, the
// first monitor from that one on whose horizontal span holds the window's
// horizontal centre, or the first monitor if none does. Nothing when there
// is no monitor.
std::optional<platform::ScreenRect> choose_monitor(std::vector<platform::ScreenRect> monitors,
                                                   int number,
                                                   const std::optional<platform::ScreenRect>& presentation);

// The smallest n with width ≤ n × limit, where the limit is 2000 pixels
// with compress and 8000 without.
int size_divisor(int width, bool compress);

// The monitor's picture, scaled by 1 / size_divisor with area averaging;
// blue-green-red. Empty when the screen cannot be read.
cv::Mat capture_monitor(platform::ScreenReader& screen, const platform::ScreenRect& monitor,
                        bool compress);

// A capture and its thumbnail (slide_thumbnail).
struct SlideCapture {
  cv::Mat picture;
  cv::Mat thumbnail;
  bool empty() const { return picture.empty(); }
};

// The monitor's picture once the screen stands still (capture_monitor):
// captures it, then again after each `pause` until two captures in a row
// look the same (slide_still), so that a slide is not taken in the middle
// of a transition or an animation build; gives up after kMaxStillPauses
// pauses and takes the last capture. Empty when the screen cannot be read.
SlideCapture capture_still_monitor(platform::ScreenReader& screen,
                                   const platform::ScreenRect& monitor, bool compress,
                                   const std::function<void()>& pause);

// With 100 ms pauses, three seconds: longer than any slideshow's
// transition, short enough for the next page turn.
inline constexpr int kMaxStillPauses = 30;
