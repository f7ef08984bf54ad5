#pragma once
// A connection to an X display, for the X11 backends of the desktop
// (x11_desktop_session.cc, x11_screen.cc). Not part of the seam: the rest of
// the service reaches the desktop through platform::Env.
#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <string>

namespace platform {
namespace x11 {

// The display the desktop is on: DISPLAY of the environment. Empty, with
// the reason in `why_not`, when there is none or the session is a Wayland
// one (where X11 sees only the windows of its own clients, not the
// presentation, and not the keys typed into other programs).
std::string desktop_display(std::string* why_not);

// One open connection. A connection that breaks (the server went away)
// does not end the process, as Xlib would by default: it is marked lost
// and every later call on it fails. One thread at a time.
class Connection {
 public:
  // Null, with the reason in `why_not`, when `name` cannot be opened.
  static std::unique_ptr<Connection> open(const std::string& name, std::string* why_not);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  int fd() const { return ConnectionNumber(display_); }
  bool lost() const { return lost_.load(); }

 private:
  Connection() = default;
  static void on_io_error(Display* display, void* self);

  Display* display_ = nullptr;
  std::atomic<bool> lost_{false};
};

// Catches the protocol errors of the requests made on this thread while it
// lives (a window that went away between two requests, an area off the
// screen), which Xlib would otherwise answer by ending the process.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits for the server to have handled every request so far; true when
  // one of them failed since the trap was set.
  bool failed();

 private:
  Display* display_;
  int outer_;  // the error code of an enclosing trap
};

}  // namespace x11
}  // namespace platform
