// zelpra_magnifier: a round lens centred on the cursor that shows the
// desktop under it at twice its size, and follows the cursor until it is
// ended by a signal. Clicks pass through it to the programs below.
//
// The lens covers what it magnifies, and a window cannot see through
// itself without a compositing manager's help: it magnifies a picture of
// the desktop taken when it started (before it showed), so what changes
// under the lens while it is open is not seen in it.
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

class Lens {
 public:
  explicit Lens(effects::EffectDisplay& d)
      : d_(d), screen_(d.snapshot()), size_(std::max(64, d.height() / 3)) {
    Display* display = d.display();
    window_ = d.create_window(0, 0, size_, size_);
    const Pixmap mask = XCreatePixmap(display, window_, size_, size_, 1);
    GC gc = XCreateGC(display, mask, 0, nullptr);
    XSetForeground(display, gc, 0);
    XFillRectangle(display, mask, gc, 0, 0, size_, size_);
    XSetForeground(display, gc, 1);
    XFillArc(display, mask, gc, 0, 0, size_, size_, 0, 360 * 64);
    XShapeCombineMask(display, window_, ShapeBounding, 0, 0, mask, ShapeSet);
    XFreeGC(display, gc);
    XFreePixmap(display, mask);
    view_.width = view_.height = size_;
    view_.pixels.resize(size_t(size_) * size_);
  }

  void move_to(int x, int y) {
    Display* display = d_.display();
    magnify_around(x, y);
    const Pixmap pixmap = d_.make_pixmap(view_);
    d_.set_background(window_, pixmap);
    XFreePixmap(display, pixmap);
    XMoveWindow(display, window_, x - size_ / 2, y - size_ / 2);
    if (!shown_) {
      d_.show(window_);
      shown_ = true;
    }
  }

 private:
  void magnify_around(int x, int y) {
    const int half = size_ / 2;
    for (int row = 0; row < size_; ++row) {
      for (int column = 0; column < size_; ++column) {
        const int dx = column - half, dy = row - half;
        const int distance2 = dx * dx + dy * dy;
        uint32_t pixel = kRimColour;
        if (distance2 < (half - kRim) * (half - kRim)) pixel = source(x + dx / kZoom, y + dy / kZoom);
        view_.pixels[size_t(row) * size_ + column] = pixel;
      }
    }
  }

  uint32_t source(int x, int y) const {
    if (x < 0 || y < 0 || x >= screen_.width || y >= screen_.height) return 0;
    return screen_.at(x, y);
  }

  effects::EffectDisplay& d_;
  const effects::Picture screen_;
  const int size_;
  Window window_ = 0;
  effects::Picture view_;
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
