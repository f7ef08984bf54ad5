#pragma once
#include <ctime>
#include <string>

// Each recording gets a folder of its own in the talks folder, named after
// the local time it started, "2025-03-14 09.30"; a second one in the same
// minute is "2025-03-14 09.30 (2)", and so on. A folder is never reused:
// one that exists, even empty, is passed over. Safe from any thread.

// Makes the new folder (mode 0700) for a recording started at `when`, and
// `root` with its missing parents first. Its path, or "" with the reason in
// `error`.
std::string make_talk_folder(const std::string& root, std::time_t when, std::string* error);

// $XDG_DOCUMENTS_DIR/Talks, as the desktop names the documents folder.
std::string default_talks_root();
