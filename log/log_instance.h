#pragma once
#include "log/log_cfg.h"
#include "log/log_impl.h"

// The process-wide logger. The first call creates it under the lock
// "Quor_Log_Singleton_Mutex" and opens it with `cfg` (a relative file path
// taken from the running program's folder) and returns 0 or the error of
// opening the file; later calls change nothing and return 0. Safe from any
// thread.
int log_instance_open(const Log_Cfg_T& cfg);

// The process-wide logger, or null before `log_instance_open`. It lives to
// the end of the process. Safe from any thread.
Log_Impl_T* log_instance();
