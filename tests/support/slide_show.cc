// slide_show: a stand-in presentation program for the desktop tests. It
// shows numbered slides in one window (in the full-screen state unless
// told otherwise) and reports the keys it receives.
//
//   slide_show --geometry WxH+X+Y [--windowed]
//
// Commands on standard input, one a line: "slide N" shows slide N (a 4 × 4
// chequer of black and white cells that differs from slide to slide in
// most cells), "animate on" and "animate off" make the slide flicker
// between itself and its negative every 40 ms, "quit". A deck of the test's
// own: "deck FILE..." shows the first of the pictures in FILEs (binary PPM
// of the window's size), which the Page Down (Next) and Page Up (Prior)
// keys then turn; "fade on" and "fade off" turn a second's cross-fade
// between them on and off; "blink X Y W H" blinks a black text cursor
// there every half second ("blink 0 0 0 0" stops it). Standard output:
// "ready" once the window is mapped, focused and drawn, "shown N" once
// slide N is on the screen, "deck N" once the deck's picture N (from 0) is
// on it (after the fade), "key NAME" for every key pressed in the window;
// before "ready", "window ID" with the window's id in decimal.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/deck_player.h"

namespace {

constexpr int kFlickerMs = 40;

struct Geometry {
  int width = 640, height = 480, x = 0, y = 0;
};

// Which of the 16 cells of slide `n` are white.
unsigned cells_of(int n) {
  unsigned state = 2166136261u ^ unsigned(n);
  for (int i = 0; i < 4; ++i) state = state * 16777619u + 12345u;
  return (state >> 8) & 0xffffu;
}

class SlideShow {
 public:
  SlideShow(Display* display, const Geometry& geometry, bool full_screen)
      : display_(display), geometry_(geometry) {
    const int screen = DefaultScreen(display);
    window_ = XCreateSimpleWindow(display, RootWindow(display, screen), geometry.x, geometry.y,
                                  unsigned(geometry.width), unsigned(geometry.height), 0,
                                  BlackPixel(display, screen), BlackPixel(display, screen));
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = geometry.x;
    hints.y = geometry.y;
    hints.width = geometry.width;
    hints.height = geometry.height;
    XSetWMNormalHints(display, window_, &hints);
    if (full_screen) {
      // Set before mapping, as a program asks a window manager for it.
      Atom state = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
      XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                      PropModeReplace, reinterpret_cast<unsigned char*>(&state), 1);
    }
    XSelectInput(display, window_, KeyPressMask | ExposureMask | StructureNotifyMask);
    XMapRaised(display, window_);
    for (XEvent event;;) {
      XNextEvent(display, &event);
      if (event.type == MapNotify) break;
    }
    XSetInputFocus(display, window_, RevertToParent, CurrentTime);
    gc_ = XCreateGC(display, window_, 0, nullptr);
    deck_ = std::make_unique<DeckPlayer>(display, window_, gc_, geometry.width, geometry.height);
    draw();
  }

  DeckPlayer& deck() { return *deck_; }

  // How long the loop may wait for input: -1 for as long as it takes.
  int timeout_ms() const {
    const int deck = deck_->timeout_ms();
    if (!animating_) return deck;
    return deck < 0 ? kFlickerMs : std::min(deck, kFlickerMs);
  }

  void tick() {
    if (animating_) flicker();
    if (deck_->loaded() && deck_->tick()) report_deck();
  }

  void report_deck() const { std::cout << "deck " << deck_->current() << std::endl; }

  int fd() const { return ConnectionNumber(display_); }
  Window window() const { return window_; }
  bool animating() const { return animating_; }

  void show(int slide) {
    slide_ = slide;
    inverted_ = false;
    draw();
    std::cout << "shown " << slide << std::endl;
  }

  void animate(bool on) {
    animating_ = on;
    if (!on && inverted_) {
      inverted_ = false;
      draw();
    }
  }

  void flicker() {
    inverted_ = !inverted_;
    draw();
  }

  void take_events() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == Expose && event.xexpose.count == 0) draw();
      if (event.type == KeyPress) {
        const KeySym key = XLookupKeysym(&event.xkey, 0);
        const char* name = XKeysymToString(key);
        std::cout << "key " << (name ? name : "?") << std::endl;
        const int step = key == XK_Next ? 1 : key == XK_Prior ? -1 : 0;
        // Without a fade the turn is on the screen at once.
        if (step != 0 && deck_->turn(step) && !deck_->fading()) report_deck();
      }
    }
  }

 private:
  void draw() {
    if (deck_->loaded()) {
      deck_->draw();
      return;
    }
    const int screen = DefaultScreen(display_);
    const unsigned cells = cells_of(slide_) ^ (inverted_ ? 0xffffu : 0u);
    const int w = geometry_.width / 4, h = geometry_.height / 4;
    for (int cell = 0; cell < 16; ++cell) {
      const bool white = (cells >> cell) & 1u;
      XSetForeground(display_, gc_,
                     white ? WhitePixel(display_, screen) : BlackPixel(display_, screen));
      const int col = cell % 4, row = cell / 4;
      // The last column and row take what the division leaves.
      const int right = col == 3 ? geometry_.width : (col + 1) * w;
      const int bottom = row == 3 ? geometry_.height : (row + 1) * h;
      XFillRectangle(display_, window_, gc_, col * w, row * h, unsigned(right - col * w),
                     unsigned(bottom - row * h));
    }
    XSync(display_, False);
  }

  Display* display_;
  Geometry geometry_;
  Window window_ = 0;
  GC gc_ = nullptr;
  int slide_ = 0;
  bool inverted_ = false;
  bool animating_ = false;
  std::unique_ptr<DeckPlayer> deck_;
};

bool parse_geometry(const char* text, Geometry* geometry) {
  return std::sscanf(text, "%dx%d+%d+%d", &geometry->width, &geometry->height, &geometry->x,
                     &geometry->y) == 4 &&
         geometry->width > 0 && geometry->height > 0;
}

// Runs one command line; false for "quit".
bool run_command(SlideShow& show, const std::string& line) {
  std::istringstream words(line);
  std::string command, argument;
  words >> command;
  if (command == "deck") {
    std::vector<std::string> files;
    for (std::string file; words >> file;) files.push_back(file);
    if (show.deck().load(files)) show.report_deck();
    return true;
  }
  if (command == "blink") {
    int x = 0, y = 0, w = 0, h = 0;
    words >> x >> y >> w >> h;
    show.deck().set_blink(x, y, w, h);
    return true;
  }
  words >> argument;
  if (command == "slide") show.show(std::atoi(argument.c_str()));
  if (command == "animate") show.animate(argument == "on");
  if (command == "fade") show.deck().set_fade(argument == "on");
  return command != "quit";
}

}  // namespace

int main(int argc, char** argv) {
  Geometry geometry;
  bool full_screen = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--geometry") == 0 && i + 1 < argc) {
      if (!parse_geometry(argv[++i], &geometry)) return 2;
    } else if (std::strcmp(argv[i], "--windowed") == 0) {
      full_screen = false;
    } else {
      std::cerr << "usage: slide_show --geometry WxH+X+Y [--windowed]\n";
      return 2;
    }
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::cerr << "slide_show: cannot open the display\n";
    return 1;
  }
  SlideShow show(display, geometry, full_screen);
  std::cout << "window " << show.window() << "\nready" << std::endl;
  std::string pending;
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {show.fd(), POLLIN, 0}};
    const int ready = poll(fds, 2, show.timeout_ms());
    show.take_events();
    if (ready == 0) show.tick();
    if (fds[0].revents == 0) continue;
    char buffer[256];
    const ssize_t got = read(0, buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, size_t(got));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!run_command(show, line)) return 0;
    }
  }
  return 0;
}
