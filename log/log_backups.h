#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Names and pruning of the time-stamped copies a rotation leaves beside the
// log file. Called under the logger's file lock.

// "<file without extension>_<time_text>.log".
std::string backup_name(const std::string& file, const std::string& time_text);

// Full paths of the files "<base name>_*.log" in the log file's folder (the
// current folder when the path has none), in ascending byte order, which
// for our time stamps is oldest first.
std::vector<std::string> list_backups(const std::string& file);

// With `maxcount` at least 1 and at least that many backups present,
// deletes the oldest one, making room for the backup about to be made.
void prune_backups(const std::string& file, int32_t maxcount);
