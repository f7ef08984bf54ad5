#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A rectangle of the desktop in physical pixels: left and top inside,
// right and bottom just outside.
struct ScreenRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool operator==(const ScreenRect& other) const {
    return left == other.left && top == other.top && right == other.right &&
           bottom == other.bottom;
  }
};

struct ScreenPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// What was on an area of the screen: three bytes a pixel (blue, green,
// red), rows from the top, no padding between them.
struct ScreenImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bgr;

  bool empty() const { return width <= 0 || height <= 0; }
};

// The screen as the slide snapshots read it. Every call is a blocking
// exchange with the display; a call may come from any thread (the
// implementation serialises them). Nothing throws: a failure reads as
// nothing.
class ScreenReader {
 public:
  virtual ~ScreenReader() = default;
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  // The monitors, in the order a user expects: the primary one first, then
  // the others from left to right (top to bottom where they share a left
  // edge). At least one while the display is there: a display that names
  // no monitor is one monitor the size of the screen.
  virtual std::vector<ScreenRect> monitors() = 0;
  // The visible full-screen window where a slideshow runs: the one that
  // received the last page key (had the input focus as it was pressed; the
  // focus now before any key), else the topmost; nothing when there is
  // none. A presenter console in full screen on another monitor is thus not
  // taken for the slides while the keys go to the slideshow.
  virtual std::optional<ScreenRect> presentation_window() = 0;
  // The colour (0xRRGGBB) of the pixel at each point, in order; empty when
  // the screen cannot be read. A point off the screen reads as 0.
  virtual std::vector<uint32_t> read_pixels(const std::vector<ScreenPoint>& points) = 0;
  // What `area` of the screen shows now; empty when it cannot be read (an
  // area that reaches off the screen cannot).
  virtual ScreenImage capture(const ScreenRect& area) = 0;

 protected:
  ScreenReader() = default;
};

enum class PageKey { kPageUp, kPageDown };

// The desktop as seen from the main loop: the page keys the presenter's
// dongle types, whichever program has the focus. The session owns the one
// connection to the display that lives on the main loop; what else the
// service asks of the desktop there (synthetic input, the cursor, pointer
// grabs) belongs here too, as methods that run their work on the loop
// thread with that connection (the caller's thread posts it through the
// loop).
//
// Create and use on the main thread (the loop's). The loop's watchers call
// into the session: destroy it only once the loop no longer runs (the
// service never does).
class DesktopSession {
 public:
  virtual ~DesktopSession() = default;
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // From now on calls `on_key` on the loop thread for every Page Up or Page
  // Down pressed (each repeat of a held key too), never taking the key from
  // the program it goes to. A key pressed with Alt held calls nothing. A
  // second call replaces the handler. False, with the reason in `why_not`,
  // when the desktop cannot show its keys.
  virtual bool hook_page_keys(std::function<void(PageKey)> on_key, std::string* why_not) = 0;

 protected:
  DesktopSession() = default;
};

}  // namespace platform
