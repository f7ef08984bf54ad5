#pragma once
#include <memory>

#include "events/event_hub.h"
#include "platform/env.h"

// The keyboard hook's work: a page key raises a HotkeyEventArgs (kind 0
// for Page Up, 1 for Page Down, value 0) synchronously on `hub`. Main
// thread.
void raise_page_key(EventHub& hub, platform::PageKey key);

// Opens `env`'s desktop on `loop` and hooks its page keys to `hub`. Without
// a desktop the log says why, once, and the service goes on without page
// turns or slide snapshots: the result is then null. Main thread; the
// session must outlive the loop's run.
std::unique_ptr<platform::DesktopSession> hook_page_keys(platform::Env& env,
                                                         platform::MainLoop& loop, EventHub& hub);
