#pragma once
#include <memory>
#include <string>

#include "client/core/desktop_seams.h"

// Page keys on X11 through the XTest extension, on a display connection of
// their own. Null, with the reason in `error`, when `display` (":0"; "" for
// $DISPLAY) cannot be opened or lacks XTest. Event-loop thread only.
std::unique_ptr<PageKeys> open_xtest_page_keys(const std::string& display, std::string* error);
