/*
 * Opens, reads and writes files by path under fixed limits. resolve_inside turns a data-set path
 * into a real path that must lie under the folder. read_file_head reads a bounded prefix of a
 * regular file through OpenFile, which closes the descriptor on every return. read_whole_file is
 * built on it. Each failure is reported as false with a message, built by why() from errno right
 * after the failing call.
 */
#include "tools/enhancer_eval/eval_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  // An empty string stands for failure, and errno is left as realpath set it for why().
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string why(const std::string& path) { return path + ": " + std::strerror(errno); }

// Closes the descriptor whichever way a read ends.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path)
      : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) {}
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads up to `count` bytes at the start of `fd` into *data.
bool read_up_to(int fd, size_t count, std::string* data) {
  data->assign(count, '\0');
  size_t done = 0;
  while (done < count) {
    const ssize_t got = read(fd, &(*data)[done], count - done);
    // A read interrupted by a signal is retried. End of file stops early, so a file that shrank
    // after fstat yields fewer bytes.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  data->resize(done);
  return true;
}

}  // namespace

bool resolve_inside(const std::string& folder, const std::string& relative,
                    std::string* path, std::string* error) {
  // An embedded NUL is refused because c_str() would cut the path short at it.
  if (relative.empty() || relative[0] == '/' || relative.find('\0') != std::string::npos) {
    *error = "not a relative path: '" + relative + "'";
    return false;
  }
  const std::string base = real_path(folder);
  const std::string target = real_path(folder + "/" + relative);
  if (base.empty() || target.empty()) {
    *error = why(folder + "/" + relative);
    return false;
  }
  // Requires the target to begin with base plus '/', so a sibling such as /data2 for folder /data
  // is refused, and so is the folder itself (relative ".").
  if (target.compare(0, base.size() + 1, base + "/") != 0) {
    *error = relative + ": leaves the folder " + base;
    return false;
  }
  *path = target;
  return true;
}

bool read_file_head(const std::string& path, size_t max_bytes, std::string* data,
                    size_t* file_size, std::string* error) {
  OpenFile file(path);
  struct stat info;
  if (file.fd() < 0 || fstat(file.fd(), &info) != 0) {
    *error = why(path);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = path + ": not a regular file";
    return false;
  }
  *file_size = static_cast<size_t>(info.st_size);
  // Reads no further than the size fstat reported, so bytes appended later are not read.
  if (!read_up_to(file.fd(), std::min(max_bytes, *file_size), data)) {
    *error = why(path);
    return false;
  }
  return true;
}

bool read_whole_file(const std::string& path, size_t max_bytes, std::string* data,
                     std::string* error) {
  size_t size = 0;
  // Asking for one byte over the bound is what reveals an oversized file. With max_bytes 100, a
  // 150-byte file yields 101 bytes and is refused, while a 100-byte file is kept.
  if (!read_file_head(path, max_bytes + 1, data, &size, error)) return false;
  if (data->size() > max_bytes) {
    *error = path + ": larger than " + std::to_string(max_bytes) + " bytes";
    return false;
  }
  return true;
}

bool write_text_file(const std::string& path, const std::string& text, std::string* error) {
  // A new file gets mode 0644, reduced by the umask.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = why(path);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    // A write of zero bytes ends the loop, and the shortfall is then reported as a failure.
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  const bool written = done == text.size();
  // Close is checked too, since a write error can first show up when the file is closed.
  const bool closed = close(fd) == 0;
  if (!written || !closed) *error = why(path);
  return written && closed;
}
