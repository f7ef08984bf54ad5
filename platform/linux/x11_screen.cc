// The screen as the slide snapshots read it, on X11.
#include <X11/Xutil.h>

#include <mutex>

#include "platform/linux/backends.h"
#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_key_focus.h"
#include "platform/linux/x11_screen_parts.h"

namespace platform {
namespace {

class X11ScreenReader final : public ScreenReader {
 public:
  // The note is looked up by DisplayString of this connection. It is the same note another caller
  // in this process gets only when it used that exact display name.
  explicit X11ScreenReader(std::unique_ptr<x11::Connection> connection)
      : connection_(std::move(connection)),
        areas_(connection_->display()),
        key_focus_(x11::key_focus_of(DisplayString(connection_->display()))) {}

  std::vector<ScreenRect> monitors() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // A lost connection reports no monitors at all rather than stale ones.
    if (connection_->lost()) return {};
    return x11::monitors(connection_->display());
  }

  std::optional<ScreenRect> presentation_window() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (connection_->lost()) return std::nullopt;
    Display* display = connection_->display();
    // Before the first page key, the window that has the focus now.
    Window key_window = key_focus_->get();
    // A window of None goes through unchanged, and presentation_window then just takes the topmost
    // full-screen window.
    if (key_window == None) key_window = x11::focused_window(display);
    return x11::presentation_window(display, key_window);
  }

  std::vector<uint32_t> read_pixels(const std::vector<ScreenPoint>& points) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint32_t> colours;
    for (const ScreenPoint& point : points) {
      // Checked before each point, so a connection lost partway gives an empty list rather than
      // colours that no longer line up with the points.
      if (connection_->lost()) return {};
      colours.push_back(read_pixel(point));
    }
    return colours;
  }

  ScreenImage capture(const ScreenRect& area) override {
    // areas_ sends its requests on the same connection, so it needs the same lock as every other
    // request.
    std::lock_guard<std::mutex> lock(mutex_);
    if (connection_->lost()) return ScreenImage();
    return areas_.read(area);
  }

 private:
  uint32_t read_pixel(const ScreenPoint& point) {
    Display* display = connection_->display();
    // A failed read, for example at a point off the root window, gives a null image, and the
    // colour then reads as 0.
    x11::ErrorTrap trap(display);
    XImage* image =
        XGetImage(display, connection_->root(), point.x, point.y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const uint32_t colour = x11::rgb_of(image, 0, 0);
    XDestroyImage(image);
    return colour;
  }

  // Serialises every request on connection_. key_focus_ is atomic and is read without it.
  std::mutex mutex_;
  const std::unique_ptr<x11::Connection> connection_;  // used under mutex_
  x11::AreaReader areas_;                              // guarded by mutex_
  const std::shared_ptr<x11::KeyFocus> key_focus_;
};

}  // namespace

std::unique_ptr<ScreenReader> open_x11_screen(const std::string& display, std::string* why_not) {
  std::unique_ptr<x11::Connection> connection = x11::Connection::open(display, why_not);
  // Returns null when the connection cannot be opened; why_not gets whatever Connection::open put
  // there.
  if (!connection) return nullptr;
  return std::make_unique<X11ScreenReader>(std::move(connection));
}

}  // namespace platform
