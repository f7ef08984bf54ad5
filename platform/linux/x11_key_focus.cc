/*
 * Keeps one shared KeyFocus note per display name for the whole process, created on first request
 * under a lock, and reads which window holds the X input focus.
 */
#include "platform/linux/x11_key_focus.h"

#include <map>
#include <mutex>

namespace platform {
namespace x11 {

std::shared_ptr<KeyFocus> key_focus_of(const std::string& display) {
  static std::mutex mutex;
  // Allocated once and never deleted, so the map outlives static destruction and later calls still
  // find it.
  static auto* notes = new std::map<std::string, std::shared_ptr<KeyFocus>>;
  std::lock_guard<std::mutex> lock(mutex);
  // operator[] adds an empty pointer for a new name, which the next line fills; notes are never
  // removed.
  std::shared_ptr<KeyFocus>& note = (*notes)[display];
  if (!note) note = std::make_shared<KeyFocus>();
  return note;
}

Window focused_window(Display* display) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // PointerRoot means the focus follows the pointer, so no single window holds it.
  return focus == PointerRoot ? None : focus;
}

}  // namespace x11
}  // namespace platform
