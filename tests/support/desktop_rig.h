#pragma once
#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"

// A test's X desktop: its own Xvfb, on which slide_show windows are put.
class DesktopRig {
 public:
  DesktopRig(int width, int height) : xvfb_(width, height) {}

  // False (the test should skip) when Xvfb, xdotool or xrandr is missing.
  bool usable() const {
    return xvfb_.running() && have_program("xdotool") && have_program("xrandr");
  }
  const Xvfb& xvfb() const { return xvfb_; }
  const std::string& display() const { return xvfb_.display(); }

  // A slide_show window at `geometry` ("WxH+X+Y"), mapped, focused and drawn
  // when this returns; null when it did not come up.
  std::unique_ptr<ChildProcess> show(const std::string& geometry, bool full_screen = true) const;
  // Shows slide `n` in `show` and waits until it is on the screen.
  static bool show_slide(ChildProcess& show, int n);
  // The X id of `show`'s window.
  static unsigned long window_of(const ChildProcess& show);
  // Tells the root window, as a window manager does, which windows it
  // manages, from the bottom of the stack up; false when it cannot.
  bool announce_stacking(const std::vector<unsigned long>& bottom_up) const;
  // Runs xdotool with `arguments` on this desktop; true when it succeeded.
  bool xdotool(const std::vector<std::string>& arguments) const;

 private:
  Xvfb xvfb_;
};
