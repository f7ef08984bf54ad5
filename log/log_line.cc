#include "log/log_line.h"

#include "log/log_escape.h"

// Every line is escaped and capped here, once, whatever its parts: no caller
// has to remember which of them came from outside.
LogLine::~LogLine() { log_sink().write(level_, finished_log_line(stream_.str())); }
