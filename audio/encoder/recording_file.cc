#include "audio/encoder/recording_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Why an opened file is not one to record into; empty when it is.
std::string refusal(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != geteuid()) return "a file of another user";
  return {};
}

}  // namespace

int open_recording_file(const std::string& path, std::string* error) {
  // The system would take the path only up to the NUL: another file.
  if (path.find('\0') != std::string::npos) {
    *error = "a NUL in the path";
    return -1;
  }
  // Not truncated at open: what is there is looked at first. O_NONBLOCK
  // keeps a FIFO from holding the open; it changes nothing for a regular
  // file.
  const int fd =
      open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    *error = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
    return -1;
  }
  std::string reason = refusal(fd);
  if (reason.empty() && ftruncate(fd, 0) != 0) reason = std::strerror(errno);
  if (!reason.empty()) {
    close(fd);
    *error = reason;
    return -1;
  }
  return fd;
}

bool write_recording_bytes(int fd, const unsigned char* bytes, size_t count, long offset) {
  while (count > 0) {
    const ssize_t n = offset < 0 ? write(fd, bytes, count) : pwrite(fd, bytes, count, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
    if (offset >= 0) offset += n;
  }
  return true;
}
