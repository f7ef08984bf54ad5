#include "platform/linux/backends.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/folders.h"

namespace platform {

InstanceLock acquire_single_instance(const std::string& name) {
  // Without a private folder there is no lock another user could not take
  // or hold, so no way to know whether another instance runs.
  const std::string folder = runtime_folder();
  if (folder.empty()) return InstanceLock::kUnavailable;
  const std::string path = folder + "/" + name + ".lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return InstanceLock::kUnavailable;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return InstanceLock::kHeldElsewhere;
  }
  // The descriptor stays open, and the lock held, until the process ends.
  return InstanceLock::kTaken;
}

}  // namespace platform
