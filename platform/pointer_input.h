#pragma once
#include <cstdint>
#include <optional>

#include "platform/desktop.h"

namespace platform {

// The mouse as the pen's air-mouse drives it: synthetic input that every
// program receives as if a mouse had made it, and the cursor's position.
//
// It has a display connection of its own rather than posting its work to
// the desktop session's connection on the main loop: its callers (the
// pointer tools' report thread and timer worker) need the answers at once
// (where the cursor is before an effect starts and after it ends), a click
// must follow a move in order, and one small connection serialised by its
// own lock keeps the main loop out of a path that runs a hundred times a
// second.
//
// Every method is safe from any thread (the implementation serialises
// them), blocks only for one exchange with the display and throws nothing.
// A display that went away makes every call do nothing.
class PointerInput {
 public:
  virtual ~PointerInput() = default;
  PointerInput(const PointerInput&) = delete;
  PointerInput& operator=(const PointerInput&) = delete;

  // Moves the pointer by (dx, dy) pixels, as a mouse's relative motion.
  virtual void move_by(int32_t dx, int32_t dy) = 0;
  // Presses or releases the left button where the pointer is.
  virtual void press_left() = 0;
  virtual void release_left() = 0;
  // Where the cursor is on the desktop; nothing when it cannot be read.
  virtual std::optional<ScreenPoint> cursor_position() = 0;
  // Puts the cursor at `point` (no input event: programs see it arrive).
  virtual void move_cursor_to(ScreenPoint point) = 0;
  // Ends a confinement of the pointer that this connection holds. X11 lets
  // a client end only its own grabs; another program's ends with that
  // program (the effect programs never grab the pointer, and they are
  // killed before this is called).
  virtual void release_pointer_grab() = 0;

 protected:
  PointerInput() = default;
};

}  // namespace platform
