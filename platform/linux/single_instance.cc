#include "platform/linux/backends.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/folders.h"

namespace platform {

bool acquire_single_instance(const std::string& name) {
  const std::string folder = runtime_folder();
  // No private folder at all: a lock anywhere else could be taken or held
  // by another user, so there is none; like a failed mutex, run anyway.
  if (folder.empty()) return true;
  const std::string path = folder + "/" + name + ".lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;  // No lock to be had: like a failed mutex, run anyway.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  // The descriptor stays open, and the lock held, until the process ends.
  return true;
}

}  // namespace platform
