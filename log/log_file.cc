#include "log/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

Log_IO_FILE::~Log_IO_FILE() { close(); }

int Log_IO_FILE::open(const std::string& path, int32_t mode) {
  close();
  const bool append = mode == 0 || mode == 1;
  // Not through a link planted under the log's name; and not blocking on a
  // FIFO before it can be refused as no regular file. Truncation waits for
  // that test: O_TRUNC would empty whatever the name turned out to be.
  const int flags = O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK |
                    (append ? O_RDWR | O_APPEND : O_WRONLY);
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return errno;
  struct stat st{};
  int error = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (error == 0 && !append && ftruncate(fd, 0) != 0) error = errno;
  if (error == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) error = errno;
  if (error != 0) {
    ::close(fd);
    return error;
  }
  fd_ = fd;
  return 0;
}

void Log_IO_FILE::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int64_t Log_IO_FILE::size() const {
  struct stat st{};
  return fd_ >= 0 && fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

std::string Log_IO_FILE::tail(size_t count) const {
  const int64_t length = size();
  const int64_t start = length > static_cast<int64_t>(count) ? length - count : 0;
  std::string bytes(static_cast<size_t>(length - start), '\0');
  const ssize_t n = pread(fd_, bytes.data(), bytes.size(), start);
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

bool Log_IO_FILE::write(const std::string& bytes) {
  return fd_ >= 0 && write_all(fd_, bytes.data(), bytes.size());
}

bool Log_IO_FILE::cut() {
  return fd_ >= 0 && lseek(fd_, 0, SEEK_SET) == 0 && ftruncate(fd_, 0) == 0;
}

int copy_log_file(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  // A new file of our own: a name that is taken (by an earlier backup, or
  // by anything planted there) is never written through.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return error;
  }
  int error = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0 || !write_all(out, buffer, static_cast<size_t>(n))) {
      if (n > 0) error = errno ? errno : EIO;
      break;
    }
  }
  if (::close(out) != 0 && error == 0) error = errno;
  ::close(in);
  return error;
}
