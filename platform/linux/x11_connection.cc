#include "platform/linux/x11_connection.h"

#include <cstdlib>
#include <mutex>

namespace platform {
namespace x11 {
namespace {

// The error of the latest failed request made by this thread; 0 for none.
thread_local int g_last_error = 0;

int record_error(Display*, XErrorEvent* event) {
  g_last_error = event->error_code;
  return 0;
}

// Once per process, before the first connection: Xlib's own error handler
// ends the process, and other threads may hold connections of their own.
void prepare_xlib() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(record_error);
  });
}

}  // namespace

std::string desktop_display(std::string* why_not) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if ((wayland && *wayland) || (session && std::string(session) == "wayland")) {
    *why_not = "a Wayland session (X11 sees neither other programs' windows nor their keys)";
    return std::string();
  }
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    *why_not = "no X display (DISPLAY is not set)";
    return std::string();
  }
  return display;
}

std::unique_ptr<Connection> Connection::open(const std::string& name, std::string* why_not) {
  prepare_xlib();
  std::unique_ptr<Connection> connection(new Connection);
  connection->display_ = XOpenDisplay(name.c_str());
  if (!connection->display_) {
    *why_not = "cannot open the X display " + name;
    return nullptr;
  }
  XSetIOErrorExitHandler(connection->display_, &Connection::on_io_error, connection.get());
  return connection;
}

Connection::~Connection() {
  if (display_) XCloseDisplay(display_);
}

void Connection::on_io_error(Display*, void* self) {
  static_cast<Connection*>(self)->lost_ = true;
}

ErrorTrap::ErrorTrap(Display* display) : display_(display), outer_(g_last_error) {
  g_last_error = 0;
}

ErrorTrap::~ErrorTrap() {
  if (outer_ != 0) g_last_error = outer_;
}

bool ErrorTrap::failed() {
  XSync(display_, False);
  return g_last_error != 0;
}

}  // namespace x11
}  // namespace platform
