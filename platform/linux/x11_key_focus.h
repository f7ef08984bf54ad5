#pragma once
// Which window the page keys went to: the desktop session notes the window
// that has the input focus as each page key is pressed, and the screen
// readers of the same display look for the presentation there first (a
// presenter console in full screen on another monitor must not be taken
// for the slides). Safe from any thread.
#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <string>

namespace platform {
namespace x11 {

class KeyFocus {
 public:
  void set(Window window) { window_ = window; }
  // None before the first page key.
  Window get() const { return window_; }

 private:
  std::atomic<Window> window_{None};
};

// This process's note for the display named `display` (as given to
// XOpenDisplay); the same one for every caller with that name.
std::shared_ptr<KeyFocus> key_focus_of(const std::string& display);

// The window that has the input focus now; None when it is none or the
// pointer's root.
Window focused_window(Display* display);

}  // namespace x11
}  // namespace platform
