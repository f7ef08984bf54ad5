#pragma once
#include <string>

namespace platform {

// The per-user application-data folder: $XDG_DATA_HOME, else ~/.local/share.
// No trailing "/".
std::string app_data_folder();

// The service's settings file: $XDG_CONFIG_HOME/zelpra/settings.ini, else
// ~/.config/zelpra/settings.ini. It need not exist.
std::string settings_file();

// The per-user runtime folder for lock files, always one no other user can
// reach: a real folder of this user's that nobody else may write to, in a
// parent where nobody else can swap it. $XDG_RUNTIME_DIR when it is such a
// folder (it is never created); else zelpra-UID in $TMPDIR (or /tmp); else,
// when that name is taken by someone else, is a link or is open to others,
// zelpra-UID in $XDG_CACHE_HOME (or ~/.cache). Those two are made on demand
// with mode 0700. "" when none of the three will do. No trailing "/".
std::string runtime_folder();

// The running executable's full path, and its folder with a trailing "/"
// (empty when the path has no "/").
std::string module_path();
std::string module_directory();

// True when `path` names an existing folder (not a file).
bool folder_exists(const std::string& path);

// Creates one folder level; false when it fails (already there included).
bool make_folder(const std::string& path);

// Creates `path` and every missing folder above it (mode 0700, as the
// per-user base folders want). True when the folder exists afterwards.
bool make_folder_path(const std::string& path);

}  // namespace platform
