#pragma once
// What the effect programs (zelpra_spot, zelpra_magnifier) share: the
// display, a window over the whole desktop or part of it that takes no
// input, the screen as it was at the start (kept in the server: pictures
// are drawn there through XRender, never pixel by pixel here), a loop that
// follows the cursor until a stop signal, and an end with the service that
// started them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace effects {

// -h/--help (prints `usage`) and --version (prints `program` and the
// version) anywhere among the arguments: true when one was answered.
bool answered_common_option(int argc, char** argv, const char* program, const char* usage);

class EffectDisplay {
 public:
  // Null, with the reason printed on standard error, when the display of
  // DISPLAY cannot be opened. Ends the process when the service that
  // started it has ended already, and arranges a SIGTERM for when it ends.
  static std::unique_ptr<EffectDisplay> open(const char* program);
  ~EffectDisplay();
  EffectDisplay(const EffectDisplay&) = delete;
  EffectDisplay& operator=(const EffectDisplay&) = delete;

  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  int width() const { return width_; }
  int height() const { return height_; }
  // A compositing manager runs: windows may be translucent.
  bool composited() const;

  // An override-redirect window at (x, y), `w` × `h`, in `visual` of
  // `depth` (the screen's default when visual is null), that every click
  // passes through; not yet mapped.
  Window create_window(int x, int y, int w, int h, Visual* visual = nullptr, int depth = 0);
  // A 32-bit visual with alpha, or null.
  Visual* argb_visual() const;
  // Shows `window` above everything and waits until it is on the screen.
  void show(Window window);
  // The whole screen as it is now, copied within the server into a new
  // pixmap of the screen's depth (the caller frees it).
  Pixmap snapshot() const;
  // An XRender picture of `pixmap` (of the screen's depth), to draw on or
  // from within the server; the caller frees it.
  ::Picture picture_of(Pixmap pixmap) const;
  // Shows `pixmap` as `window`'s background (the server repaints it when
  // the window is exposed).
  void set_background(Window window, Pixmap pixmap) const;

  // Where the cursor is now; (0, 0) when it cannot be read.
  std::pair<int, int> cursor() const;

  // Calls `on_cursor` with the cursor's position at once and then whenever
  // it moved (looked at every 15 ms) until SIGTERM, SIGINT or SIGHUP; the
  // status to end with.
  int follow_cursor(const std::function<void(int x, int y)>& on_cursor);

 private:
  EffectDisplay() = default;
  Display* display_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int stop_fd_ = -1;  // a signalfd of the stop signals
};

}  // namespace effects
