/*
 * Gives the effect programs one X connection, a full-screen window that takes no input,
 * server-side copies of the screen and a cursor-following loop that ends on a stop signal.
 * EffectDisplay::open must come first: it ties the process to its parent, opens the display,
 * installs the error handlers and blocks the stop signals into a signalfd. The window, snapshot
 * and picture methods only issue requests on that connection, and the server does the drawing.
 * follow_cursor then owns the thread until SIGTERM, SIGINT or SIGHUP arrives on the signalfd.
 */
#include "tools/effects/effect_display.h"

#include <X11/Xatom.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace effects {
namespace {

// Timeout of each poll in follow_cursor, which bounds how often the cursor is read when no event
// arrives.
constexpr int kFollowMs = 15;

// Returning 0 drops protocol errors, such as requests on a window that is already gone, instead of
// letting Xlib's default handler end the process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The display went away: nothing of ours is left on it.
int end_with_display(Display*) { _exit(0); }

// The stop signals are blocked before the signalfd is made, so they wait on the descriptor for
// follow_cursor to see instead of ending the process by their default action.
int stop_signal_fd() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGHUP);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  return signalfd(-1, &stops, SFD_CLOEXEC);
}

// Ends this program with the service that started it, which names itself
// in ZELPRA_PARENT_PID: the kernel sends SIGTERM when the parent ends, and a
// parent that ended before that was asked for is seen here. Without the
// variable (started by hand) the program runs until it is ended.
void follow_parent() {
  const char* parent = std::getenv("ZELPRA_PARENT_PID");
  if (!parent) return;
  // The check below runs after prctl: a parent that ended before this call sent no signal, but the
  // process has already been reparented, so getppid no longer matches.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  char* end = nullptr;
  const long pid = std::strtol(parent, &end, 10);
  // Trailing text after the number, or a parent id other than the actual parent, ends the process
  // quietly with status 0.
  if (*end != '\0' || pid != long(getppid())) _exit(0);
}

}  // namespace

bool answered_common_option(int argc, char** argv, const char* program, const char* usage) {
  // Arguments are scanned in order, so whichever of help or version comes first is the one
  // answered.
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
  // Runs before the display is opened, so a process whose parent is already gone never connects.
  follow_parent();
  std::unique_ptr<EffectDisplay> self(new EffectDisplay);
  self->display_ = XOpenDisplay(nullptr);
  if (!self->display_) {
    std::fprintf(stderr, "%s: cannot open the X display\n", program);
    return nullptr;
  }
  XSetErrorHandler(ignore_x_error);
  XSetIOErrorHandler(end_with_display);
  XWindowAttributes root;
  // The screen size is read once here, so a later resize of the root is not seen by width() or
  // height().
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
  // Under the window-manager standard, a compositing manager owns the selection
  // _NET_WM_CM_S<screen>, for example _NET_WM_CM_S0 on screen 0.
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
  // A window in a visual other than the default needs a colormap of that visual, and a border
  // pixel, or XCreateWindow fails with BadMatch.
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
  // StructureNotifyMask is what show() waits on for MapNotify.
  XSelectInput(display_, window, ExposureMask | StructureNotifyMask);
  return window;
}

void EffectDisplay::show(Window window) {
  XMapRaised(display_, window);
  for (XEvent event;;) {
    // Blocks until this window's MapNotify arrives, which requires StructureNotifyMask to have
    // been selected on it, as create_window does.
    XWindowEvent(display_, window, StructureNotifyMask, &event);
    if (event.type == MapNotify) break;
  }
  XSync(display_, False);
}

Pixmap EffectDisplay::snapshot() const {
  const Pixmap pixmap =
      XCreatePixmap(display_, root(), width_, height_, DefaultDepth(display_, DefaultScreen(display_)));
  XGCValues values{};
  // Without IncludeInferiors the copy from the root would leave out the contents of the windows on
  // top of it.
  values.subwindow_mode = IncludeInferiors;  // the windows on the root too
  GC gc = XCreateGC(display_, pixmap, GCSubwindowMode, &values);
  XCopyArea(display_, root(), pixmap, gc, 0, 0, width_, height_, 0, 0);
  XFreeGC(display_, gc);
  return pixmap;
}

::Picture EffectDisplay::picture_of(Pixmap pixmap) const {
  // The format comes from the default visual, so the pixmap must have the screen's default depth,
  // as snapshot() pixmaps do.
  XRenderPictFormat* format =
      XRenderFindVisualFormat(display_, DefaultVisual(display_, DefaultScreen(display_)));
  return XRenderCreatePicture(display_, pixmap, format, 0, nullptr);
}

void EffectDisplay::set_background(Window window, Pixmap pixmap) const {
  XSetWindowBackgroundPixmap(display_, window, pixmap);
  XClearWindow(display_, window);
}

std::pair<int, int> EffectDisplay::cursor() const {
  Window root_back = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned modifiers = 0;
  // XQueryPointer returns False when the pointer is on another screen.
  if (!XQueryPointer(display_, root(), &root_back, &child, &x, &y, &wx, &wy, &modifiers)) {
    return {0, 0};
  }
  return {x, y};
}

int EffectDisplay::follow_cursor(const std::function<void(int x, int y)>& on_cursor) {
  // -1 matches no position, so the first pass always calls on_cursor, including when cursor()
  // gives (0, 0).
  int last_x = -1, last_y = -1;
  for (;;) {
    const auto [x, y] = cursor();
    if (x != last_x || y != last_y) {
      on_cursor(x, y);
      XFlush(display_);
      last_x = x;
      last_y = y;
    }
    // Events are drained so they do not pile up in Xlib's queue, and so the display descriptor is
    // not left readable, which would wake poll at once each time.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);  // the server repaints exposures from the backgrounds
    }
    pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {ConnectionNumber(display_), POLLIN, 0}};
    // Watching the display descriptor as well cuts the wait short when events arrive. Only a
    // readable signalfd ends the loop, and the signal itself is left unread.
    if (poll(fds, 2, kFollowMs) > 0 && (fds[0].revents & POLLIN)) return 0;
  }
}

}  // namespace effects
