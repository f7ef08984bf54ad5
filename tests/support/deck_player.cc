/*
 * Plays slides into an X window. load reads same-size PPM pictures into 0x00RRGGBB pixel arrays,
 * and turn moves to another slide, either drawing it at once or starting a one-second cross-fade.
 * The owner's loop waits timeout_ms() and then calls tick, which advances the fade in 40 ms steps
 * and flips the cursor every 500 ms. frame_ holds what is on screen, and a default fade_start_
 * means no fade is running. draw paints frame_ and the cursor and then syncs, so each change has
 * reached the server when it returns.
 */
#include "tests/support/deck_player.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <fstream>

namespace {

constexpr auto kFade = std::chrono::milliseconds(1000);
constexpr auto kFadeStep = std::chrono::milliseconds(40);
constexpr auto kBlink = std::chrono::milliseconds(500);

// A binary PPM of `width` × `height` with 8-bit channels.
bool read_ppm(const std::string& path, int width, int height, std::vector<uint32_t>* pixels) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  file >> magic >> w >> h >> max;
  file.get();
  if (!file || magic != "P6" || w != width || h != height || max != 255) return false;
  std::vector<unsigned char> bytes(size_t(width) * height * 3);
  if (!file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) return false;
  pixels->resize(size_t(width) * height);
  for (size_t i = 0; i < pixels->size(); ++i) {
    (*pixels)[i] = uint32_t(bytes[3 * i]) << 16 | uint32_t(bytes[3 * i + 1]) << 8 | bytes[3 * i + 2];
  }
  return true;
}

// Mixes each of the three 8-bit channels linearly, where weight 0 gives from. For a channel going
// from 0 to 200 at weight 64 the result is 0 + 200 * 64 / 256 = 50.
uint32_t blend(uint32_t from, uint32_t to, int weight /* of 256 */) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = int(from >> shift & 0xff), b = int(to >> shift & 0xff);
    out |= uint32_t(a + (b - a) * weight / 256) << shift;
  }
  return out;
}

}  // namespace

DeckPlayer::DeckPlayer(Display* display, Window window, GC gc, int width, int height)
    : display_(display), window_(window), gc_(gc), width_(width), height_(height) {}

DeckPlayer::~DeckPlayer() = default;

bool DeckPlayer::load(const std::vector<std::string>& paths) {
  // Files are read into a local list, so a file that fails leaves the current deck as it was.
  std::vector<Pixels> slides(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!read_ppm(paths[i], width_, height_, &slides[i])) return false;
  }
  if (slides.empty()) return false;
  slides_ = std::move(slides);
  current_ = 0;
  // Loading ends any fade under way.
  fade_start_ = Clock::time_point();
  frame_ = slides_[0];
  draw();
  return true;
}

bool DeckPlayer::turn(int step) {
  // The target is clamped to the deck: on slide 2 of 4 slides, a step of 5 gives 3. A step that
  // ends on the current slide returns false.
  const int next = std::clamp(current_ + step, 0, int(slides_.size()) - 1);
  if (next == current_ || slides_.empty()) return false;
  current_ = next;
  if (fade_) {
    // The fade starts from what is on screen, which may be an earlier fade only partly done.
    fade_from_ = frame_;
    fade_start_ = Clock::now();
  } else {
    frame_ = slides_[size_t(current_)];
    draw();
  }
  return true;
}

void DeckPlayer::set_blink(int x, int y, int width, int height) {
  blink_x_ = x;
  blink_y_ = y;
  blink_width_ = width;
  blink_height_ = height;
  cursor_shown_ = width > 0;
  next_blink_ = Clock::now() + kBlink;
  draw();
}

// During a fade the next step is 40 ms away, and a blink may fall due sooner. A time already past
// gives 0, never a negative wait.
int DeckPlayer::timeout_ms() const {
  Clock::time_point due = Clock::time_point::max();
  if (fading()) due = Clock::now() + kFadeStep;
  if (blink_width_ > 0) due = std::min(due, next_blink_);
  if (due == Clock::time_point::max()) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
  return int(std::max<long long>(0, left.count()));
}

bool DeckPlayer::tick() {
  const Clock::time_point now = Clock::now();
  bool ended = false;
  if (fading()) {
    const Pixels& to = slides_[size_t(current_)];
    if (now - fade_start_ >= kFade) {
      frame_ = to;
      fade_start_ = Clock::time_point();
      ended = true;
    } else {
      // The weight grows from 0 towards 256 over kFade: 250 ms into the fade gives 250 * 256 /
      // 1000 = 64.
      const int weight = int((now - fade_start_) * 256 / kFade);
      for (size_t i = 0; i < frame_.size(); ++i) frame_[i] = blend(fade_from_[i], to[i], weight);
    }
  }
  // The next blink is timed from now rather than from when it was due, so a late tick shifts later
  // blinks instead of firing several at once.
  if (blink_width_ > 0 && now >= next_blink_) {
    cursor_shown_ = !cursor_shown_;
    next_blink_ = now + kBlink;
  }
  draw();
  return ended;
}

void DeckPlayer::draw() {
  // Nothing has been loaded yet, so there is nothing to draw.
  if (frame_.empty()) return;
  put(frame_);
  if (cursor_shown_ && blink_width_ > 0) {
    XSetForeground(display_, gc_, BlackPixel(display_, DefaultScreen(display_)));
    XFillRectangle(display_, window_, gc_, blink_x_, blink_y_, unsigned(blink_width_),
                   unsigned(blink_height_));
  }
  XSync(display_, False);
}

// Wraps the pixels in an XImage without copying them and sends the whole window area in one
// request.
void DeckPlayer::put(const Pixels& pixels) {
  const int screen = DefaultScreen(display_);
  // A 24-bit TrueColor visual keeps 0x00RRGGBB in 32 bits, as Xvfb's does.
  XImage* image = XCreateImage(display_, DefaultVisual(display_, screen), 24, ZPixmap, 0,
                               reinterpret_cast<char*>(const_cast<uint32_t*>(pixels.data())),
                               unsigned(width_), unsigned(height_), 32, 0);
  if (!image) return;
  XPutImage(display_, window_, gc_, image, 0, 0, 0, 0, unsigned(width_), unsigned(height_));
  image->data = nullptr;  // the pixels are ours
  // With data cleared first, XDestroyImage frees only the XImage record and leaves the vector's
  // buffer alone.
  XDestroyImage(image);
}
