// Finding the presentation: a slideshow (LibreOffice Impress, Okular,
// Evince, pdfpc, a browser) shows its slides in a window it puts in the
// full-screen state of the window-manager conventions (EWMH).
#include <X11/Xatom.h>

#include <algorithm>

#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_screen_parts.h"

namespace platform {
namespace x11 {
namespace {

// No desktop holds more windows than this; a longer list is cut.
constexpr long kMaxWindows = 4096;
// Nor nests them deeper than this.
constexpr int kMaxDepth = 64;

// The 32-bit items of `window`'s property `name` (of any type); empty when
// it has none.
std::vector<unsigned long> property_items(Display* display, Window window, const char* name) {
  std::vector<unsigned long> items;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom property = XInternAtom(display, name, False);
  if (XGetWindowProperty(display, window, property, 0, kMaxWindows, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32) {
    // Xlib hands 32-bit items out as longs.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

bool has_property(Display* display, Window window, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom property = XInternAtom(display, name, False);
  const bool found = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType,
                                        &type, &format, &count, &after, &data) == Success &&
                     type != None;
  if (data) XFree(data);
  return found;
}

// A window manager's frame holds the program's own window, the one with
// the program's properties, as a child.
Window client_of(Display* display, Window frame) {
  if (has_property(display, frame, "WM_STATE")) return frame;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window client = frame;
  if (XQueryTree(display, frame, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      if (has_property(display, children[i], "WM_STATE")) {
        client = children[i];
        break;
      }
    }
  }
  if (children) XFree(children);
  return client;
}

// The program windows from the topmost down.
std::vector<Window> windows_top_down(Display* display) {
  const Window root = DefaultRootWindow(display);
  std::vector<unsigned long> stacking = property_items(display, root, "_NET_CLIENT_LIST_STACKING");
  std::vector<Window> windows(stacking.rbegin(), stacking.rend());
  if (!windows.empty()) return windows;
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &root_return, &parent, &children, &count)) {
    for (unsigned i = count; i > 0 && windows.size() < size_t(kMaxWindows); --i) {
      windows.push_back(client_of(display, children[i - 1]));
    }
  }
  if (children) XFree(children);
  return windows;
}

bool full_screen(Display* display, Window window) {
  const std::vector<unsigned long> states = property_items(display, window, "_NET_WM_STATE");
  const auto holds = [&](const char* name) {
    return std::find(states.begin(), states.end(), XInternAtom(display, name, False)) !=
           states.end();
  };
  return holds("_NET_WM_STATE_FULLSCREEN") && !holds("_NET_WM_STATE_HIDDEN");
}

std::optional<ScreenRect> viewable_area(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
    return std::nullopt;
  }
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) {
    return std::nullopt;
  }
  return ScreenRect{x, y, x + attributes.width, y + attributes.height};
}

// Whether `window` is `top` or lies inside it: the focus may be on a child
// of a program's window, and with a window manager the program's window
// lies in a frame.
bool inside(Display* display, Window window, Window top) {
  for (int depth = 0; window != None && depth < kMaxDepth; ++depth) {
    if (window == top) return true;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    window = parent;
  }
  return false;
}

}  // namespace

std::optional<ScreenRect> presentation_window(Display* display, Window key_window) {
  // Windows come and go meanwhile: one that went is skipped.
  ErrorTrap trap(display);
  std::optional<ScreenRect> topmost;
  for (Window window : windows_top_down(display)) {
    if (!full_screen(display, window)) continue;
    const std::optional<ScreenRect> area = viewable_area(display, window);
    if (!area) continue;
    if (key_window != None && inside(display, key_window, window)) return area;
    if (!topmost) topmost = area;
  }
  return topmost;
}

}  // namespace x11
}  // namespace platform
