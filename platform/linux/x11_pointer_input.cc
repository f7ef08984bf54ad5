// Synthetic mouse input on X11 through the XTEST extension: the server
// delivers the motion and the clicks as it would a real mouse's, to
// whichever window is under the pointer.
#include <X11/extensions/XTest.h>

#include <mutex>
#include <utility>

#include "platform/linux/backends.h"
#include "platform/linux/x11_connection.h"

namespace platform {
namespace {

constexpr unsigned kLeftButton = 1;

class X11PointerInput final : public PointerInput {
 public:
  explicit X11PointerInput(std::unique_ptr<x11::Connection> connection)
      : connection_(std::move(connection)) {}

  void move_by(int32_t dx, int32_t dy) override {
    send([&](Display* display) { XTestFakeRelativeMotionEvent(display, dx, dy, CurrentTime); });
  }

  void press_left() override {
    send([](Display* display) { XTestFakeButtonEvent(display, kLeftButton, True, CurrentTime); });
  }

  void release_left() override {
    send([](Display* display) { XTestFakeButtonEvent(display, kLeftButton, False, CurrentTime); });
  }

  std::optional<ScreenPoint> cursor_position() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (connection_->lost()) return std::nullopt;
    Window root = 0, child = 0;
    int x = 0, y = 0, window_x = 0, window_y = 0;
    unsigned modifiers = 0;
    if (!XQueryPointer(connection_->display(), connection_->root(), &root, &child, &x, &y,
                       &window_x, &window_y, &modifiers)) {
      return std::nullopt;  // the pointer is on another screen
    }
    return ScreenPoint{x, y};
  }

  void move_cursor_to(ScreenPoint point) override {
    send([&](Display* display) {
      XWarpPointer(display, None, connection_->root(), 0, 0, 0, 0, point.x, point.y);
    });
  }

  void release_pointer_grab() override {
    send([](Display* display) { XUngrabPointer(display, CurrentTime); });
  }

 private:
  // Sends a request and waits until the server has handled it, so what
  // follows (a click after a move, a reading of the cursor) sees its effect.
  template <class Request>
  void send(Request request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (connection_->lost()) return;
    request(connection_->display());
    XSync(connection_->display(), False);
  }

  std::mutex mutex_;  // one exchange at a time on the connection
  const std::unique_ptr<x11::Connection> connection_;
};

}  // namespace

std::unique_ptr<PointerInput> open_x11_pointer_input(const std::string& display,
                                                     std::string* why_not) {
  std::unique_ptr<x11::Connection> connection = x11::Connection::open(display, why_not);
  if (!connection) return nullptr;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(connection->display(), &event_base, &error_base, &major, &minor)) {
    *why_not = "the X server has no XTEST extension";
    return nullptr;
  }
  return std::make_unique<X11PointerInput>(std::move(connection));
}

}  // namespace platform
