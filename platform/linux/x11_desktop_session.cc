// The desktop on the main loop, on X11. The page keys are watched through
// the RECORD extension: it reports the key presses the server delivers to
// any program, the keyboard's auto-repeat among them, without taking them
// from that program, and each with the modifiers held at the time.
// (XInput2's raw key events, the other way to see every key, carry neither
// the repeats, which the server makes after them, nor the modifiers.)
#include <X11/XKBlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/linux/backends.h"
#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_key_focus.h"

namespace platform {
namespace {

// Which keys are the page keys and which modifier is Alt, in the keyboard
// mapping the server has now.
struct KeyboardLayout {
  std::vector<KeyCode> page_up;
  std::vector<KeyCode> page_down;
  unsigned alt_mask = 0;
};

KeyboardLayout read_layout(Display* display) {
  KeyboardLayout layout;
  int first = 0, last = 0, per_code = 0;
  XDisplayKeycodes(display, &first, &last);
  KeySym* syms = XGetKeyboardMapping(display, first, last - first + 1, &per_code);
  if (!syms) return layout;
  const auto level0 = [&](int code) { return syms[(code - first) * per_code]; };
  for (int code = first; code <= last; ++code) {
    if (level0(code) == XK_Prior) layout.page_up.push_back(code);
    if (level0(code) == XK_Next) layout.page_down.push_back(code);
  }
  if (XModifierKeymap* modifiers = XGetModifierMapping(display)) {
    for (int mod = 0; mod < 8; ++mod) {
      for (int k = 0; k < modifiers->max_keypermod; ++k) {
        const KeyCode code = modifiers->modifiermap[mod * modifiers->max_keypermod + k];
        if (code < first || code > last) continue;
        if (level0(code) == XK_Alt_L || level0(code) == XK_Alt_R) layout.alt_mask |= 1u << mod;
      }
    }
    XFreeModifiermap(modifiers);
  }
  XFree(syms);
  return layout;
}

bool contains(const std::vector<KeyCode>& codes, KeyCode code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

class X11DesktopSession final : public DesktopSession {
 public:
  X11DesktopSession(MainLoop& loop, std::unique_ptr<x11::Connection> control)
      : loop_(loop),
        control_(std::move(control)),
        key_focus_(x11::key_focus_of(DisplayString(control_->display()))) {
    layout_ = read_layout(control_->display());
    // The server tells every client of a change of the keyboard mapping.
    loop_.watch(control_->fd(), [this] { take_control_events(); });
  }

  ~X11DesktopSession() override {
    if (context_ == 0) return;
    XRecordDisableContext(control_->display(), context_);
    XRecordFreeContext(control_->display(), context_);
    XSync(control_->display(), False);
  }

  bool hook_page_keys(std::function<void(PageKey)> on_key, std::string* why_not) override {
    on_key_ = std::move(on_key);
    if (context_ != 0) return true;
    return start_recording(why_not);
  }

 private:
  bool start_recording(std::string* why_not) {
    Display* display = control_->display();
    int major = 0, minor = 0;
    if (!XRecordQueryVersion(display, &major, &minor)) {
      *why_not = "the X server has no RECORD extension";
      return false;
    }
    records_ = x11::Connection::open(DisplayString(display), why_not);
    if (!records_) return false;
    XRecordRange* range = XRecordAllocRange();
    if (!range) {
      *why_not = "out of memory";
      return false;
    }
    range->device_events.first = KeyPress;
    range->device_events.last = KeyPress;
    XRecordClientSpec clients = XRecordAllClients;
    x11::ErrorTrap trap(display);
    context_ = XRecordCreateContext(display, 0, &clients, 1, &range, 1);
    XFree(range);
    if (context_ == 0 || trap.failed()) {
      *why_not = "the X server refused to report key presses";
      context_ = 0;
      return false;
    }
    // The context's reports come on a connection of their own, which
    // carries nothing else while it is enabled.
    if (!XRecordEnableContextAsync(records_->display(), context_, &X11DesktopSession::on_record,
                                   reinterpret_cast<XPointer>(this))) {
      *why_not = "the X server refused to report key presses";
      return false;
    }
    loop_.watch(records_->fd(), [this] { XRecordProcessReplies(records_->display()); });
    XRecordProcessReplies(records_->display());
    return true;
  }

  void take_control_events() {
    Display* display = control_->display();
    while (!control_->lost() && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MappingNotify) continue;
      XRefreshKeyboardMapping(&event.xmapping);
      layout_ = read_layout(display);
    }
  }

  static void on_record(XPointer self, XRecordInterceptData* data) {
    if (data->category == XRecordFromServer && data->data_len * 4 >= sizeof(xEvent)) {
      const auto* event = reinterpret_cast<const xEvent*>(data->data);
      if ((event->u.u.type & 0x7f) == KeyPress) {
        reinterpret_cast<X11DesktopSession*>(self)->on_key_press(event->u.u.detail,
                                                                 event->u.keyButtonPointer.state);
      }
    }
    XRecordFreeData(data);
  }

  void on_key_press(KeyCode code, unsigned modifiers) {
    if (!on_key_ || (modifiers & layout_.alt_mask) != 0) return;
    const bool up = contains(layout_.page_up, code);
    const bool down = contains(layout_.page_down, code);
    if (!up && !down) return;
    if (!control_->lost()) key_focus_->set(x11::focused_window(control_->display()));
    on_key_(up ? PageKey::kPageUp : PageKey::kPageDown);
  }

  MainLoop& loop_;
  const std::unique_ptr<x11::Connection> control_;
  const std::shared_ptr<x11::KeyFocus> key_focus_;
  std::unique_ptr<x11::Connection> records_;
  XRecordContext context_ = 0;
  KeyboardLayout layout_;                   // loop thread only
  std::function<void(PageKey)> on_key_;     // loop thread only
};

}  // namespace

std::unique_ptr<DesktopSession> open_x11_desktop_session(MainLoop& loop, const std::string& display,
                                                         std::string* why_not) {
  std::unique_ptr<x11::Connection> control = x11::Connection::open(display, why_not);
  if (!control) return nullptr;
  return std::make_unique<X11DesktopSession>(loop, std::move(control));
}

}  // namespace platform
