#pragma once
#include <ctime>
#include <string>

#include "clientlink/path_encoding.h"
#include "tools/zelpractl/request_line.h"

// The console's `record [SETTINGS]`: a start_recorder into a new folder of
// its own, so that no recording overwrites another. The folders are made in
// the folder given with --recordings and named after the local time,
// 2025-03-14_09-30-00 (then -2, -3, ... within one second).
// Called from the console's one thread.

inline constexpr const char* kRecordShortcut = "record";

// Makes a new folder (mode 0700) in `parent` for a recording started at
// `when`. Its path, or "" with the reason in `error`.
std::string make_recording_folder(const std::string& parent, std::time_t when,
                                  std::string* error);

// Turns the typed `record` in `request` (its data, when given, is the
// "record_settings"; else the left microphone with gain control) into the
// start_recorder for a new folder in `recordings`, made relative to the
// working folder absolute since the service has a working folder of its
// own. False, with the reason in `error`, when no folder could be made.
bool expand_record_shortcut(const std::string& recordings, std::time_t now,
                            TypedRequest* request, std::string* error);
