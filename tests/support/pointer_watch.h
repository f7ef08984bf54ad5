#pragma once
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An X client of the test's own: a window over the whole screen of a
// display, painted with vertical stripes (kStripe pixels white, kStripe
// pixels of kStripeColour), that records the pointer events it receives.
// Its own thread reads the events; every method is safe from the test's
// thread.
class PointerWatch {
 public:
  static constexpr int kStripe = 8;
  static constexpr unsigned long kStripeColour = 0x2050A0;

  // Shows the window on `display` and waits until it is on the screen.
  explicit PointerWatch(const std::string& display);
  ~PointerWatch();
  PointerWatch(const PointerWatch&) = delete;
  PointerWatch& operator=(const PointerWatch&) = delete;

  // False when the display could not be opened or the window not shown.
  bool ready() const { return ready_; }
  // The colour the stripes give column `x`.
  static uint32_t colour_at(int x) { return (x / kStripe) % 2 == 0 ? 0xFFFFFF : kStripeColour; }

  // "press B", "release B" for the buttons, in order.
  std::vector<std::string> buttons();
  // How many motion events came, and where the last one put the pointer.
  int motions();
  std::pair<int, int> last_motion();
  // Whether some motion event put the pointer at (x, y) since the start or
  // the last forget_path.
  bool visited(int x, int y);
  void forget_path();
  // Waits up to `timeout` until visited(x, y).
  bool wait_visit(int x, int y, std::chrono::milliseconds timeout);
  // Waits up to `timeout` until `count` button events have come.
  bool wait_buttons(size_t count, std::chrono::milliseconds timeout);
  // Waits up to `timeout` until a motion event puts the pointer at (x, y).
  bool wait_motion_to(int x, int y, std::chrono::milliseconds timeout);

 private:
  void paint();
  void read_events();

  Display* display_ = nullptr;
  Window window_ = 0;
  bool ready_ = false;
  int wake_[2] = {-1, -1};  // ends the reader

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> buttons_;
  int motions_ = 0;
  std::vector<std::pair<int, int>> path_;
  std::pair<int, int> last_motion_{-1, -1};
  std::thread reader_;
};
