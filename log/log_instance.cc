/*
 * Keeps one process-wide Log_Impl_T behind an atomic pointer: log_instance_open creates it once
 * under a named lock, and log_instance reads the pointer without a lock.
 */
#include "log/log_instance.h"

#include <atomic>
#include <mutex>

#include "platform/named_lock.h"

namespace {
std::atomic<Log_Impl_T*> instance{nullptr};
}  // namespace

int log_instance_open(const Log_Cfg_T& cfg) {
  static auto* singleton_lock = new platform::NamedLock("Quor_Log_Singleton_Mutex");
  std::lock_guard<platform::NamedLock> guard(*singleton_lock);
  // Later calls return 0 even when the first open failed.
  if (instance.load()) return 0;
  // Never destroyed: threads may still write lines while the process ends.
  auto* logger = new Log_Impl_T;
  Log_Cfg_T absolute = cfg;
  absolute.file = path_beside_program(cfg.file);
  const int error = logger->open(absolute);
  // The pointer is stored only after open, and stored even on error.
  instance.store(logger);
  return error;
}

Log_Impl_T* log_instance() { return instance.load(); }
