#pragma once
#include <string>

#include "log/log_sink.h"

// The log engine's profile, read from the folder of the service executable.
constexpr const char* kLogProfileName = "zelpra_log.ini";

// The levels the service's log file keeps unless the profile says
// otherwise: critical (1), errors, warnings and information, the mask the
// profile calls "normal" (15).
constexpr int kServiceLogLevels = 1 | kLogError | kLogWarning | kLogInfo;

// Opens the process-wide logger on `log_file` (title "Ostrivo Logging
// File!", levels kServiceLogLevels, overrides from the profile) and
// installs the process-wide log sink: from then on every log line reaches
// the logger and is echoed on standard output. Main thread, once, at
// start-up.
void set_up_logging(const std::string& log_file);
