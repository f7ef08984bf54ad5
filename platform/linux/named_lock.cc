/*
 * Serializes holders across processes by flock on a file in the private runtime folder, name "a/b"
 * giving "a_b.lock"; mutex_ orders threads, depth_ counts nested locks so only the first takes the
 * flock and the last drops it, and without a file only mutex_ is held.
 */
#include "platform/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/folders.h"

namespace platform {

NamedLock::NamedLock(const std::string& name) {
  std::string file_name = name;
  std::replace(file_name.begin(), file_name.end(), '/', '_');
  const std::string folder = runtime_folder();
  if (folder.empty()) {  // no private folder: no lock file anywhere else
    error_ = ENOENT;
    return;
  }
  path_ = folder + "/" + file_name + ".lock";
  fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) error_ = errno;
}

NamedLock::~NamedLock() {
  if (fd_ >= 0) close(fd_);
}

void NamedLock::lock() {
  mutex_.lock();
  if (++depth_ > 1 || fd_ < 0) return;
  while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void NamedLock::unlock() {
  if (--depth_ == 0 && fd_ >= 0) flock(fd_, LOCK_UN);
  mutex_.unlock();
}

}  // namespace platform
