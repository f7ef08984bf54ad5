#pragma once
#include <memory>
#include <mutex>
#include <string>

namespace platform {

// A lock shared by every thread and every process of this user that uses
// the same name: a lock file in the runtime folder held with flock, plus an
// in-process mutex (flock alone does not keep apart two threads sharing one
// descriptor). Recursive for the owning thread, like the named mutexes it
// stands in for. Safe from any thread; unlock only from the thread that
// locked.
class NamedLock {
 public:
  // Opens (or creates) the lock file for `name`; a "/" in the name becomes
  // "_". When the file cannot be opened the lock still works inside this
  // process and `error()` tells why it does not reach other processes.
  explicit NamedLock(const std::string& name);
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  void lock();
  void unlock();

  // 0 when the lock file is open, else the errno of opening it.
  int error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  std::recursive_mutex mutex_;
  int depth_ = 0;  // guarded by mutex_
  int fd_ = -1;
  int error_ = 0;
  std::string path_;
};

}  // namespace platform
