#include "audio/slides/snapshot_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "log/log_line.h"

namespace {

// Writes all of `size` bytes; false on an error.
bool write_all(int fd, const void* data, size_t size) {
  const auto* from = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, from, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    from += written;
    size -= size_t(written);
  }
  return true;
}

// Only a folder that nobody else can write to keeps the snapshots: in one
// that another user owns, or may write to, they could be deleted and the
// index forged.
bool is_ours_alone(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && info.st_uid == geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::shared_ptr<SnapshotFolder> refuse(const std::string& what, const std::string& path,
                                       const std::string& why) {
  std::cerr << "create dir error!" << std::endl;
  LogLine(kLogError) << "slide snapshots: cannot " << what << " " << path << ": " << why;
  return nullptr;
}

}  // namespace

std::shared_ptr<SnapshotFolder> SnapshotFolder::open(const std::string& path) {
  struct stat info {};
  const bool is_folder = lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  if (!is_folder && mkdir(path.c_str(), 0700) != 0) {
    return refuse("make", path, std::strerror(errno));
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return refuse("open", path, std::strerror(errno));
  if (!is_ours_alone(fd)) {
    close(fd);
    return refuse("use", path, "another user owns it or may write to it");
  }
  return std::shared_ptr<SnapshotFolder>(new SnapshotFolder(fd));
}

SnapshotFolder::~SnapshotFolder() { close(fd_); }

bool SnapshotFolder::write_new_file(const std::string& name, const std::vector<uint8_t>& bytes) {
  const int fd =
      openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = write_all(fd, bytes.data(), bytes.size());
  const bool closed = close(fd) == 0;
  if (written && closed) return true;
  unlinkat(fd_, name.c_str(), 0);
  return false;
}

bool SnapshotFolder::append_index_line(const std::string& line) {
  // Non-blocking, so that a FIFO planted under the name cannot hold the
  // snapshot up; it is refused below like any file that is not regular.
  const int fd = openat(fd_, kIndexFile,
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat info {};
  const bool usable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid();
  const bool written = usable && write_all(fd, line.data(), line.size());
  close(fd);
  return written;
}

void SnapshotFolder::remove_file(const std::string& name) { unlinkat(fd_, name.c_str(), 0); }
