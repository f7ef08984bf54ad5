#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Names and pruning of the time-stamped copies a rotation leaves beside the
// log file. Called under the logger's file lock.

// "<file without extension>_<time_text>.log"; from the second backup made
// within one second on (`attempt` 1, 2, ...), "<...>_<time_text>_001.log",
// "_002" and so on, which sort after the first of that second and before
// any later second.
std::string backup_name(const std::string& file, const std::string& time_text,
                        int attempt = 0);

// Copies the log file to the first backup name for `time_text` that is not
// taken yet, creating it afresh (never through a link, never over a file
// that is there). Returns 0 or the errno of the failure.
int back_up_log_file(const std::string& file, const std::string& time_text);

// Full paths of the log file's backups (the files named as backup_name
// makes them, in the log file's folder or the current folder when the path
// has none), in ascending byte order, which for our time stamps is oldest
// first.
std::vector<std::string> list_backups(const std::string& file);

// With `maxcount` at least 1, deletes the oldest backups until fewer than
// `maxcount` are left, making room for the backup about to be made, so
// that the newest `maxcount` remain.
void prune_backups(const std::string& file, int32_t maxcount);
