#pragma once
#include <string>

// Reads the reason a recording's file could not be made from the service's
// log file (the last "open_file error" line), for showing the presenter:
// "No such file or directory". "" when the log holds none. Reads at most
// the log's last 64 KiB. Safe from any thread.
std::string last_open_failure(const std::string& log_path);

// The service's log file for this user: $XDG_DATA_HOME/zelpra/log/zel_pra_manager.log.
std::string service_log_path();
