#pragma once
// The pieces of the X11 screen reader (x11_screen.cc). Each works on a
// connection the caller owns and uses from one thread at a time.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/desktop.h"

namespace platform {
namespace x11 {

// The monitors RandR names (1.5 and later), in the order ScreenReader
// promises; the whole screen as one monitor when it names none.
std::vector<ScreenRect> monitors(Display* display);

// The viewable window in the full-screen state (EWMH) where the slides
// are, in root coordinates: the one that holds `key_window` (where the page
// keys went) if one does, else the topmost. The window manager's stacking
// list says which is on top; without a window manager, the root's children
// in their stacking order.
std::optional<ScreenRect> presentation_window(Display* display, Window key_window);

// Reads areas of the root window: through a shared-memory segment kept
// from one read to the next (MIT-SHM), or through the connection itself
// where the server cannot share memory with this process (a remote
// display).
class AreaReader {
 public:
  explicit AreaReader(Display* display);
  ~AreaReader();
  AreaReader(const AreaReader&) = delete;
  AreaReader& operator=(const AreaReader&) = delete;

  // Empty when the area cannot be read.
  ScreenImage read(const ScreenRect& area);

 private:
  // An image of the area's size whose pixels live in a shared segment
  // attached to the server; false when none can be had.
  bool prepare_shared_image(int width, int height);
  void release_shared_image();

  Display* const display_;
  bool shared_memory_usable_;
  XImage* shared_image_ = nullptr;
  XShmSegmentInfo segment_{};
};

// The pixels of `image` as ScreenImage bytes (blue, green, red).
ScreenImage to_bgr(XImage* image);
// The colour of one pixel of `image` as 0xRRGGBB.
uint32_t rgb_of(XImage* image, int x, int y);

}  // namespace x11
}  // namespace platform
