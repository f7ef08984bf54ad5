/*
 * Turns pages by faking Page Down or Page Up presses through the XTest extension.
 * open_xtest_page_keys opens a display connection, checks that the server has XTest, and hands the
 * connection to an XTestPageKeys, which owns it and closes it on destruction.
 */
#include "client/desktop/xtest_page_keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

class XTestPageKeys : public PageKeys {
 public:
  explicit XTestPageKeys(Display* display) : display_(display) {}
  ~XTestPageKeys() override { XCloseDisplay(display_); }

  bool press(PageKey key) override {
    // A keycode of 0 means the keyboard map has no such key, so nothing is sent.
    const KeyCode code = XKeysymToKeycode(display_, key == PageKey::kNext ? XK_Next : XK_Prior);
    if (code == 0) return false;
    // The release is only sent if the press was queued. The flush pushes both events out at once
    // instead of waiting for the next request.
    const bool sent = XTestFakeKeyEvent(display_, code, True, CurrentTime) &&
                      XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
    return sent;
  }

 private:
  Display* const display_;
};

}  // namespace

std::unique_ptr<PageKeys> open_xtest_page_keys(const std::string& display, std::string* error) {
  Display* connection = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!connection) {
    *error = "cannot open the X display";
    return nullptr;
  }
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(connection, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(connection);
    *error = "the X server has no XTest extension";
    return nullptr;
  }
  return std::make_unique<XTestPageKeys>(connection);
}
