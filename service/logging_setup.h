#pragma once
#include <string>

// Installs the process-wide log sink: from then on every log line is echoed
// on standard output. `log_file` is where the log engine keeps the file.
void set_up_logging(const std::string& log_file);
