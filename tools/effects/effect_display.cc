#include "tools/effects/effect_display.h"

#include <X11/Xatom.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace effects {
namespace {

constexpr int kFollowMs = 15;

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The display went away: nothing of ours is left on it.
int end_with_display(Display*) { _exit(0); }

int stop_signal_fd() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGHUP);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  return signalfd(-1, &stops, SFD_CLOEXEC);
}

int channel(uint32_t pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const unsigned long value = (pixel & mask) >> shift;
  const unsigned long max = mask >> shift;
  return int(value * 255 / max);
}

unsigned long to_pixel(int value, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const unsigned long max = mask >> shift;
  return ((unsigned long)(value) * max / 255) << shift & mask;
}

}  // namespace

bool answered_common_option(int argc, char** argv, const char* program, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      std::fputs(usage, stdout);
      return true;
    }
    if (argument == "--version") {
      std::printf("%s %s\n", program, ZELPRA_VERSION);
      return true;
    }
  }
  return false;
}

std::unique_ptr<EffectDisplay> EffectDisplay::open(const char* program) {
  std::unique_ptr<EffectDisplay> self(new EffectDisplay);
  self->display_ = XOpenDisplay(nullptr);
  if (!self->display_) {
    std::fprintf(stderr, "%s: cannot open the X display\n", program);
    return nullptr;
  }
  XSetErrorHandler(ignore_x_error);
  XSetIOErrorHandler(end_with_display);
  XWindowAttributes root;
  XGetWindowAttributes(self->display_, self->root(), &root);
  self->width_ = root.width;
  self->height_ = root.height;
  self->stop_fd_ = stop_signal_fd();
  return self;
}

EffectDisplay::~EffectDisplay() {
  if (stop_fd_ >= 0) close(stop_fd_);
  if (display_) XCloseDisplay(display_);
}

bool EffectDisplay::composited() const {
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display_));
  const Atom selection = XInternAtom(display_, name.c_str(), False);
  return XGetSelectionOwner(display_, selection) != None;
}

Visual* EffectDisplay::argb_visual() const {
  XVisualInfo info;
  if (!XMatchVisualInfo(display_, DefaultScreen(display_), 32, TrueColor, &info)) return nullptr;
  return info.visual;
}

Window EffectDisplay::create_window(int x, int y, int w, int h, Visual* visual, int depth) {
  XSetWindowAttributes attributes{};
  unsigned long mask = CWOverrideRedirect | CWBackPixel | CWBorderPixel;
  attributes.override_redirect = True;
  attributes.background_pixel = 0;
  attributes.border_pixel = 0;
  if (!visual) {
    visual = DefaultVisual(display_, DefaultScreen(display_));
    depth = DefaultDepth(display_, DefaultScreen(display_));
  } else {
    attributes.colormap = XCreateColormap(display_, root(), visual, AllocNone);
    mask |= CWColormap;
  }
  const Window window =
      XCreateWindow(display_, root(), x, y, w, h, 0, depth, InputOutput, visual, mask, &attributes);
  // An empty input shape: every click and motion goes to what is below.
  XShapeCombineRectangles(display_, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  XSelectInput(display_, window, ExposureMask | StructureNotifyMask);
  return window;
}

void EffectDisplay::show(Window window) {
  XMapRaised(display_, window);
  for (XEvent event;;) {
    XWindowEvent(display_, window, StructureNotifyMask, &event);
    if (event.type == MapNotify) break;
  }
  XSync(display_, False);
}

Picture EffectDisplay::snapshot() const {
  Picture picture;
  XImage* image = XGetImage(display_, root(), 0, 0, width_, height_, AllPlanes, ZPixmap);
  if (!image) return picture;
  picture.width = width_;
  picture.height = height_;
  picture.pixels.resize(size_t(width_) * height_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      picture.pixels[size_t(y) * width_ + x] = (channel(p, image->red_mask) << 16) |
                                               (channel(p, image->green_mask) << 8) |
                                               channel(p, image->blue_mask);
    }
  }
  XDestroyImage(image);
  return picture;
}

Pixmap EffectDisplay::make_pixmap(const Picture& picture) const {
  const int screen = DefaultScreen(display_);
  Visual* visual = DefaultVisual(display_, screen);
  const int depth = DefaultDepth(display_, screen);
  const Pixmap pixmap = XCreatePixmap(display_, root(), picture.width, picture.height, depth);
  XImage* image = XCreateImage(display_, visual, depth, ZPixmap, 0, nullptr, picture.width,
                               picture.height, 32, 0);
  if (!image) return pixmap;
  image->data = static_cast<char*>(std::calloc(size_t(image->bytes_per_line), picture.height));
  for (int row = 0; row < picture.height; ++row) {
    for (int column = 0; column < picture.width; ++column) {
      const uint32_t rgb = picture.at(column, row);
      XPutPixel(image, column, row,
                to_pixel(int(rgb >> 16), visual->red_mask) |
                    to_pixel(int((rgb >> 8) & 0xFF), visual->green_mask) |
                    to_pixel(int(rgb & 0xFF), visual->blue_mask));
    }
  }
  GC gc = XCreateGC(display_, pixmap, 0, nullptr);
  XPutImage(display_, pixmap, gc, image, 0, 0, 0, 0, picture.width, picture.height);
  XFreeGC(display_, gc);
  XDestroyImage(image);  // frees the data too
  return pixmap;
}

void EffectDisplay::set_background(Window window, Pixmap pixmap) const {
  XSetWindowBackgroundPixmap(display_, window, pixmap);
  XClearWindow(display_, window);
}

std::pair<int, int> EffectDisplay::cursor() const {
  Window root_back = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned modifiers = 0;
  if (!XQueryPointer(display_, root(), &root_back, &child, &x, &y, &wx, &wy, &modifiers)) {
    return {0, 0};
  }
  return {x, y};
}

int EffectDisplay::follow_cursor(const std::function<void(int x, int y)>& on_cursor) {
  int last_x = -1, last_y = -1;
  for (;;) {
    const auto [x, y] = cursor();
    if (x != last_x || y != last_y) {
      on_cursor(x, y);
      XFlush(display_);
      last_x = x;
      last_y = y;
    }
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);  // the server repaints exposures from the backgrounds
    }
    pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {ConnectionNumber(display_), POLLIN, 0}};
    if (poll(fds, 2, kFollowMs) > 0 && (fds[0].revents & POLLIN)) return 0;
  }
}

}  // namespace effects
