#pragma once
#include <cstdio>

class Log_Impl_T;

// Installs the process-wide `LogSink` so that every later log line reaches
// `logger` (levels 2, 4, 8, 16 and 32; other levels do not) and is then
// written as it is to `echo`. `logger` must outlive every log line. Safe
// from any thread.
void install_log_sink(Log_Impl_T& logger, std::FILE* echo = stdout);
