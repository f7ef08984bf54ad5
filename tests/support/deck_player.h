#pragma once
// The deck of slide_show: pictures given as files, turned by the page keys,
// with a cross-fade between them and a blinking text cursor if asked for.
// One thread (slide_show's).
#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class DeckPlayer {
 public:
  using Clock = std::chrono::steady_clock;

  DeckPlayer(Display* display, Window window, GC gc, int width, int height);
  ~DeckPlayer();
  DeckPlayer(const DeckPlayer&) = delete;
  DeckPlayer& operator=(const DeckPlayer&) = delete;

  // Loads binary PPM files (P6, the window's size) and shows the first;
  // false, showing nothing new, when one cannot be read.
  bool load(const std::vector<std::string>& paths);
  bool loaded() const { return !slides_.empty(); }
  // Turns `step` slides on (back when negative), within the deck: at once,
  // or over a second's cross-fade. True when the slide changed.
  bool turn(int step);
  // The slide shown (or faded to).
  int current() const { return current_; }
  void set_fade(bool on) { fade_ = on; }
  // A cross-fade is under way.
  bool fading() const { return fade_start_ != Clock::time_point(); }
  // A text cursor of `width` × `height` at (x, y) that blinks every 500 ms
  // over whatever is shown; a width of 0 stops it.
  void set_blink(int x, int y, int width, int height);

  // How long until tick has something to do: -1 for never.
  int timeout_ms() const;
  // Moves the fade and the cursor on; true when a fade has just ended.
  bool tick();
  // Draws the picture as it is now.
  void draw();

 private:
  using Pixels = std::vector<uint32_t>;  // 0x00RRGGBB
  void put(const Pixels& pixels);

  Display* display_;
  Window window_;
  GC gc_;
  const int width_, height_;
  std::vector<Pixels> slides_;
  int current_ = 0;
  bool fade_ = false;
  Pixels fade_from_;
  Clock::time_point fade_start_;
  Pixels frame_;
  int blink_x_ = 0, blink_y_ = 0, blink_width_ = 0, blink_height_ = 0;
  bool cursor_shown_ = false;
  Clock::time_point next_blink_;
};
