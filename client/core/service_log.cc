/*
 * Gets a presenter-readable reason for a failed recording file from the end of the service's log.
 * tail_of reads at most the last 64 KiB of a regular file, and last_open_failure finds the final
 * "open_file error" line in that tail and keeps the words after its code.
 */
#include "client/core/service_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>

namespace {

constexpr off_t kTailBytes = 64 * 1024;
constexpr const char* kOpenFailure = "open_file error";

// The last `kTailBytes` of a regular file; "" for anything else.
std::string tail_of(const std::string& path) {
  // O_NOFOLLOW refuses a symlink at the path, and O_NONBLOCK keeps the open from waiting on a
  // FIFO. The S_ISREG check that follows then rejects anything that is not a file.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return "";
  std::string text;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // For a 100 KiB log the read starts at 36 KiB and takes 64 KiB. A failed or empty pread leaves
    // "".
    const off_t start = info.st_size > kTailBytes ? info.st_size - kTailBytes : 0;
    text.resize(static_cast<size_t>(info.st_size - start));
    const ssize_t n = pread(fd, text.data(), text.size(), start);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  close(fd);
  return text;
}

}  // namespace

std::string last_open_failure(const std::string& log_path) {
  const std::string text = tail_of(log_path);
  // rfind takes the last such line in the tail, which is the newest failure.
  const size_t at = text.rfind(kOpenFailure);
  if (at == std::string::npos) return "";
  const size_t end = text.find('\n', at);
  std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  // "open_file error:1 exit(119): No such file or directory": the words
  // after the code are the system's reason.
  const size_t reason = line.find("): ");
  // A line without "): " is returned whole.
  return reason == std::string::npos ? line : line.substr(reason + 3);
}

std::string service_log_path() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() +
         "/zelpra/log/zel_pra_manager.log";
}
