/*
 * Opens the desktop session and hooks its page keys, so each key press is raised as a hot-key
 * event on the hub.
 */
#include "service/page_keys.h"

#include "log/log_line.h"

void raise_page_key(EventHub& hub, platform::PageKey key) {
  HotkeyEventArgs args;
  // These kinds are the kPageUp and kPageDown values that on_hotkey checks.
  args.kind = key == platform::PageKey::kPageUp ? 0 : 1;
  args.value = 0;
  EventHub::raise(hub.hotkey_event, args);
}

std::unique_ptr<platform::DesktopSession> hook_page_keys(platform::Env& env,
                                                         platform::MainLoop& loop, EventHub& hub) {
  std::string why_not;
  std::unique_ptr<platform::DesktopSession> desktop = env.open_desktop_session(loop, &why_not);
  if (!desktop) {
    LogLine(kLogWarning) << "no page turns or slide snapshots: " << why_not;
    return nullptr;
  }
  // A failed hook is only logged: the session is still returned.
  if (!desktop->hook_page_keys([&hub](platform::PageKey key) { raise_page_key(hub, key); },
                               &why_not)) {
    LogLine(kLogWarning) << "no page turns: " << why_not;
  }
  return desktop;
}
