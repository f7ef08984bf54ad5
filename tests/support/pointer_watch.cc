/*
 * Shows a full-screen striped window on an X display and records the pointer events it receives.
 * The constructor maps and paints the window, then starts a reader thread that drains X events,
 * stores button and motion records under the mutex and notifies waiters. The test thread reads
 * those records or waits on the condition variable. A pipe lets the destructor wake the reader out
 * of poll before the display is closed.
 */
#include "tests/support/pointer_watch.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>

PointerWatch::PointerWatch(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  // On failure the object stays not ready, with no window and no reader thread; the destructor
  // still closes whatever was opened.
  if (!display_ || pipe(wake_) != 0) return;
  const int screen = DefaultScreen(display_);
  const int width = DisplayWidth(display_, screen), height = DisplayHeight(display_, screen);
  XSetWindowAttributes attributes{};
  // Override-redirect keeps a window manager from moving or decorating the window, so it covers
  // the screen from (0, 0).
  attributes.override_redirect = True;
  attributes.background_pixel = 0xFFFFFF;
  attributes.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          ExposureMask | StructureNotifyMask;
  window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, width, height, 0,
                          CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
  XMapRaised(display_, window_);
  // Painting before the map would be lost, so this blocks until MapNotify arrives.
  for (XEvent event;;) {
    XWindowEvent(display_, window_, StructureNotifyMask, &event);
    if (event.type == MapNotify) break;
  }
  paint();
  ready_ = true;
  reader_ = std::thread([this] { read_events(); });
}

PointerWatch::~PointerWatch() {
  if (reader_.joinable()) {
    // Wakes the reader out of poll so that join cannot hang.
    const char end = 0;
    (void)!write(wake_[1], &end, 1);
    reader_.join();
  }
  for (int fd : wake_) {
    if (fd >= 0) close(fd);
  }
  if (display_) XCloseDisplay(display_);
}

void PointerWatch::paint() {
  const int screen = DefaultScreen(display_);
  GC gc = XCreateGC(display_, window_, 0, nullptr);
  XSetForeground(display_, gc, kStripeColour);
  // The window background is white and the stripes fill every other band starting at x = kStripe,
  // so x 0–7 is white and 8–15 is coloured, as colour_at expects.
  for (int x = kStripe; x < DisplayWidth(display_, screen); x += 2 * kStripe) {
    XFillRectangle(display_, window_, gc, x, 0, kStripe, DisplayHeight(display_, screen));
  }
  XFreeGC(display_, gc);
  // Syncs so the stripes reach the server before the caller goes on.
  XSync(display_, False);
}

void PointerWatch::read_events() {
  for (;;) {
    // Queued events are drained first, because polling the socket alone would miss events Xlib has
    // already read into its queue.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      std::lock_guard<std::mutex> lock(mutex_);
      if (event.type == ButtonPress || event.type == ButtonRelease) {
        buttons_.push_back(std::string(event.type == ButtonPress ? "press " : "release ") +
                           std::to_string(event.xbutton.button));
      } else if (event.type == MotionNotify) {
        ++motions_;
        // Root coordinates; they equal window coordinates because the window sits at (0, 0).
        last_motion_ = {event.xmotion.x_root, event.xmotion.y_root};
        path_.push_back(last_motion_);
      } else if (event.type == Expose && event.xexpose.count == 0) {
        paint();
      }
      changed_.notify_all();
    }
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // A byte on the wake pipe, or a poll error, ends the thread.
    if (poll(fds, 2, -1) < 0 || fds[1].revents) return;
  }
}

std::vector<std::string> PointerWatch::buttons() {
  std::lock_guard<std::mutex> lock(mutex_);
  return buttons_;
}

int PointerWatch::motions() {
  std::lock_guard<std::mutex> lock(mutex_);
  return motions_;
}

std::pair<int, int> PointerWatch::last_motion() {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_motion_;
}

bool PointerWatch::visited(int x, int y) {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::find(path_.begin(), path_.end(), std::make_pair(x, y)) != path_.end();
}

bool PointerWatch::wait_visit(int x, int y, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    return std::find(path_.begin(), path_.end(), std::make_pair(x, y)) != path_.end();
  });
}

void PointerWatch::forget_path() {
  std::lock_guard<std::mutex> lock(mutex_);
  path_.clear();
}

bool PointerWatch::wait_buttons(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return buttons_.size() >= count; });
}

bool PointerWatch::wait_motion_to(int x, int y, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return last_motion_ == std::make_pair(x, y); });
}
