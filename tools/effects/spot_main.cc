// zelpra_spot: the spotlight. Darkens the whole desktop but a circle around
// the cursor, which it follows, until it is ended by a signal. Clicks pass
// through it to the programs below.
//
// With a compositing manager the darkness is a translucent black window
// over the live desktop. Without one a window cannot be translucent: the
// spotlight then shows a darkened picture of the desktop as it was when it
// started, with a hole cut in the window's shape (XShape) where the cursor
// is, through which the live desktop shows.
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "tools/effects/effect_display.h"

namespace {

const char kUsage[] =
    "usage: zelpra_spot 1|2\n"
    "Darkens the desktop but for a circle around the cursor until ended by SIGTERM.\n"
    "  1  a narrow spotlight: a radius of an eighth of the screen's height\n"
    "  2  a wide spotlight: a radius of a quarter of the screen's height\n";

// What is left of the light outside the circle: 35 %.
constexpr unsigned kDarkness = 0xA6;  // alpha 65 %

class Spotlight {
 public:
  virtual ~Spotlight() = default;
  virtual void move_to(int x, int y) = 0;
  // Not shown until the first move has put the circle around the cursor.
  virtual Window window() const = 0;
};

// The circle's box, for what a move must redraw.
struct Box {
  int x = 0, y = 0, size = 0;
};

Box circle_box(int x, int y, int radius) { return {x - radius, y - radius, 2 * radius}; }

// Moves the circle of `radius` drawn in `drawable` from `*circle` to (x, y):
// the old box filled with `outside`, the new circle with `inside`. Returns
// the old box.
Box move_circle(Display* display, Drawable drawable, GC gc, unsigned long outside,
                unsigned long inside, Box* circle, int x, int y, int radius) {
  const Box old = *circle;
  XSetForeground(display, gc, outside);
  XFillRectangle(display, drawable, gc, old.x, old.y, old.size, old.size);
  *circle = circle_box(x, y, radius);
  XSetForeground(display, gc, inside);
  XFillArc(display, drawable, gc, circle->x, circle->y, circle->size, circle->size, 0, 360 * 64);
  return old;
}

// Over a compositing manager: black at 65 % alpha with a clear circle.
class TranslucentSpotlight final : public Spotlight {
 public:
  TranslucentSpotlight(effects::EffectDisplay& d, int radius) : d_(d), radius_(radius) {
    Display* display = d.display();
    window_ = d.create_window(0, 0, d.width(), d.height(), d.argb_visual(), 32);
    pixmap_ = XCreatePixmap(display, window_, d.width(), d.height(), 32);
    gc_ = XCreateGC(display, pixmap_, 0, nullptr);
    XSetForeground(display, gc_, kDarkness << 24);  // premultiplied black
    XFillRectangle(display, pixmap_, gc_, 0, 0, d.width(), d.height());
    d.set_background(window_, pixmap_);
  }

  Window window() const override { return window_; }

  void move_to(int x, int y) override {
    Display* display = d_.display();
    const Box old = move_circle(display, pixmap_, gc_, kDarkness << 24, 0, &last_, x, y, radius_);
    XClearArea(display, window_, old.x, old.y, old.size, old.size, False);
    XClearArea(display, window_, last_.x, last_.y, last_.size, last_.size, False);
  }

 private:
  effects::EffectDisplay& d_;
  const int radius_;
  Window window_ = 0;
  Pixmap pixmap_ = 0;
  GC gc_ = nullptr;
  Box last_;
};

// Without compositing: the darkened picture, shaped around a hole.
class ShapedSpotlight final : public Spotlight {
 public:
  ShapedSpotlight(effects::EffectDisplay& d, int radius) : d_(d), radius_(radius) {
    Display* display = d.display();
    // The darkening is done by the server: black at the darkness's alpha
    // over a copy of the screen.
    const Pixmap picture = d.snapshot();
    const ::Picture render = d.picture_of(picture);
    const XRenderColor black{0, 0, 0, kDarkness * 0x101};
    XRenderFillRectangle(display, PictOpOver, render, &black, 0, 0, d.width(), d.height());
    XRenderFreePicture(display, render);
    window_ = d.create_window(0, 0, d.width(), d.height());
    d.set_background(window_, picture);
    XFreePixmap(display, picture);
    mask_ = XCreatePixmap(display, window_, d.width(), d.height(), 1);
    gc_ = XCreateGC(display, mask_, 0, nullptr);
    XSetForeground(display, gc_, 1);
    XFillRectangle(display, mask_, gc_, 0, 0, d.width(), d.height());
    XShapeCombineMask(display, window_, ShapeBounding, 0, 0, mask_, ShapeSet);
  }

  Window window() const override { return window_; }

  void move_to(int x, int y) override {
    Display* display = d_.display();
    move_circle(display, mask_, gc_, 1, 0, &last_, x, y, radius_);
    XShapeCombineMask(display, window_, ShapeBounding, 0, 0, mask_, ShapeSet);
  }

 private:
  effects::EffectDisplay& d_;
  const int radius_;
  Window window_ = 0;
  Pixmap mask_ = 0;
  GC gc_ = nullptr;
  Box last_;
};

}  // namespace

int main(int argc, char** argv) {
  if (effects::answered_common_option(argc, argv, "zelpra_spot", kUsage)) return 0;
  const std::string size = argc == 2 ? argv[1] : "";
  if (size != "1" && size != "2") {
    std::fputs(kUsage, stderr);
    return 2;
  }
  auto d = effects::EffectDisplay::open("zelpra_spot");
  if (!d) return 1;
  const int radius = std::max(16, d->height() / (size == "1" ? 8 : 4));
  std::unique_ptr<Spotlight> spot;
  if (d->composited() && d->argb_visual()) {
    spot = std::make_unique<TranslucentSpotlight>(*d, radius);
  } else {
    spot = std::make_unique<ShapedSpotlight>(*d, radius);
  }
  const auto [cursor_x, cursor_y] = d->cursor();
  spot->move_to(cursor_x, cursor_y);
  d->show(spot->window());
  return d->follow_cursor([&](int x, int y) { spot->move_to(x, y); });
}
