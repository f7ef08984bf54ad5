#pragma once
#include <string>

// The log engine's profile, read from the folder of the service executable.
constexpr const char* kLogProfileName = "zelpra_log.ini";

// Opens the process-wide logger on `log_file` (title "Ostrivo Logging
// File!", overrides from the profile) and installs the process-wide log
// sink: from then on every log line reaches the logger and is echoed on
// standard output. Main thread, once, at start-up.
void set_up_logging(const std::string& log_file);
