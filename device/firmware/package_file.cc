#include "device/firmware/package_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool names_regular_file(const std::string& path) {
  struct stat info {};
  return path.find('\0') == std::string::npos && stat(path.c_str(), &info) == 0 &&
         S_ISREG(info.st_mode);
}

}  // namespace

PackageFile::PackageFile(const std::string& path) {
  if (!names_regular_file(path)) return;
  // O_NONBLOCK keeps a FIFO swapped in after the test above from holding
  // the open; fstat then refuses it. For a regular file it changes nothing.
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat info {};
  if (fd_ >= 0 && (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) {
    close(fd_);
    fd_ = -1;
  }
  size_ = fd_ >= 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

PackageFile::~PackageFile() {
  if (fd_ >= 0) close(fd_);
}

bool PackageFile::read_exact(void* buffer, size_t count) {
  auto* at = static_cast<char*>(buffer);
  while (count > 0) {
    const ssize_t n = read(fd_, at, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}
