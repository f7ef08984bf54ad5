// zelpra_magnifier: a round lens centred on the cursor that shows the
// desktop under it at twice its size, and follows the cursor until it is
// ended by a signal. Clicks pass through it to the programs below.
//
// The lens covers what it magnifies, and a window cannot see through
// itself without a compositing manager's help: it magnifies a picture of
// the desktop taken when it started (before it showed), so what changes
// under the lens while it is open is not seen in it. The picture stays in
// the server, which scales it: a move costs this program next to nothing.
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cstdio>

#include "tools/effects/effect_display.h"

namespace {

const char kUsage[] =
    "usage: zelpra_magnifier\n"
    "Shows the desktop under the cursor twice as large in a round lens that follows\n"
    "the cursor, until ended by SIGTERM.\n";

constexpr int kZoom = 2;
constexpr int kRim = 3;
constexpr uint32_t kRimColour = 0x808080;

// The lens: a square window shaped round, whose background is the picture
// of the desktop around the cursor scaled up by the server (XRender with a
// scaling transform) and framed by a rim.
class Lens {
 public:
  explicit Lens(effects::EffectDisplay& d)
      : d_(d), size_(std::max(64, d.height() / 3)) {
    Display* display = d.display();
    screen_ = d.snapshot();
    screen_picture_ = d.picture_of(screen_);
    XTransform zoom{};
    zoom.matrix[0][0] = XDoubleToFixed(1.0 / kZoom);
    zoom.matrix[1][1] = XDoubleToFixed(1.0 / kZoom);
    zoom.matrix[2][2] = XDoubleToFixed(1.0);
    XRenderSetPictureTransform(display, screen_picture_, &zoom);
    window_ = d.create_window(0, 0, size_, size_);
    shape_round();
    view_ = XCreatePixmap(display, window_, size_, size_,
                          DefaultDepth(display, DefaultScreen(display)));
    view_picture_ = d.picture_of(view_);
    rim_ = XCreateGC(display, view_, 0, nullptr);
    XSetForeground(display, rim_, kRimColour);
    XSetLineAttributes(display, rim_, kRim, LineSolid, CapButt, JoinMiter);
  }

  void move_to(int x, int y) {
    Display* display = d_.display();
    // The transform maps the view's pixel (u, v) to the screen's
    // ((u + sx) / zoom, (v + sy) / zoom): the cursor lands in the middle.
    XRenderComposite(display, PictOpSrc, screen_picture_, None, view_picture_,
                     x * kZoom - size_ / 2, y * kZoom - size_ / 2, 0, 0, 0, 0, size_, size_);
    XDrawArc(display, view_, rim_, kRim / 2, kRim / 2, size_ - kRim, size_ - kRim, 0, 360 * 64);
    d_.set_background(window_, view_);
    XMoveWindow(display, window_, x - size_ / 2, y - size_ / 2);
    if (!shown_) {
      d_.show(window_);
      shown_ = true;
    }
  }

 private:
  void shape_round() {
    Display* display = d_.display();
    const Pixmap mask = XCreatePixmap(display, window_, size_, size_, 1);
    GC gc = XCreateGC(display, mask, 0, nullptr);
    XSetForeground(display, gc, 0);
    XFillRectangle(display, mask, gc, 0, 0, size_, size_);
    XSetForeground(display, gc, 1);
    XFillArc(display, mask, gc, 0, 0, size_, size_, 0, 360 * 64);
    XShapeCombineMask(display, window_, ShapeBounding, 0, 0, mask, ShapeSet);
    XFreeGC(display, gc);
    XFreePixmap(display, mask);
  }

  effects::EffectDisplay& d_;
  const int size_;
  Pixmap screen_ = 0;
  ::Picture screen_picture_ = 0;
  Window window_ = 0;
  Pixmap view_ = 0;
  ::Picture view_picture_ = 0;
  GC rim_ = nullptr;
  bool shown_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (effects::answered_common_option(argc, argv, "zelpra_magnifier", kUsage)) return 0;
  if (argc != 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  auto d = effects::EffectDisplay::open("zelpra_magnifier");
  if (!d) return 1;
  Lens lens(*d);
  return d->follow_cursor([&](int x, int y) { lens.move_to(x, y); });
}
