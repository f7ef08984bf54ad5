#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <tuple>

#include "platform/linux/x11_screen_parts.h"

namespace platform {
namespace x11 {
namespace {

struct Monitor {
  ScreenRect rect;
  bool primary = false;
};

std::vector<Monitor> randr_monitors(Display* display) {
  std::vector<Monitor> found;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base) ||
      !XRRQueryVersion(display, &major, &minor) || std::make_pair(major, minor) < std::make_pair(1, 5)) {
    return found;
  }
  int count = 0;
  XRRMonitorInfo* infos = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  for (int i = 0; infos && i < count; ++i) {
    const XRRMonitorInfo& info = infos[i];
    if (info.width <= 0 || info.height <= 0) continue;
    found.push_back({{info.x, info.y, info.x + info.width, info.y + info.height}, info.primary != 0});
  }
  if (infos) XRRFreeMonitors(infos);
  return found;
}

}  // namespace

std::vector<ScreenRect> monitors(Display* display) {
  std::vector<Monitor> found = randr_monitors(display);
  if (found.empty()) {
    const int screen = DefaultScreen(display);
    found.push_back({{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)}, true});
  }
  // The primary monitor first, as on the system the service came from; then
  // as they stand from left to right, so that "the second monitor" is the
  // one a user would call so.
  std::stable_sort(found.begin(), found.end(), [](const Monitor& a, const Monitor& b) {
    return std::make_tuple(!a.primary, a.rect.left, a.rect.top) <
           std::make_tuple(!b.primary, b.rect.left, b.rect.top);
  });
  std::vector<ScreenRect> rects;
  for (const Monitor& monitor : found) rects.push_back(monitor.rect);
  return rects;
}

}  // namespace x11
}  // namespace platform
