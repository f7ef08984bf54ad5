#pragma once
#include <cstdint>
#include <string>

// The log file itself. Every piece is handed to the system with whole
// write calls and nothing is buffered, so whatever one process wrote under
// the file lock is in the file before another process takes the lock.
// Not locked itself: the logger calls it under its file lock only.
class Log_IO_FILE {
 public:
  Log_IO_FILE() = default;
  ~Log_IO_FILE();
  Log_IO_FILE(const Log_IO_FILE&) = delete;
  Log_IO_FILE& operator=(const Log_IO_FILE&) = delete;

  // Opens `path` with a file open mode of the configuration (appending for
  // 0 and 1, truncating for 2 and 3), creating it with mode 0600. Returns 0
  // or the errno of the failure: a link under that name is not followed
  // (ELOOP) and anything but a regular file is refused (EINVAL).
  int open(const std::string& path, int32_t mode);
  void close();
  bool is_open() const { return fd_ >= 0; }

  // The file's current size, as grown by any process; 0 when closed.
  int64_t size() const;
  // Up to `count` bytes from the end of the file.
  std::string tail(size_t count) const;
  // False when the bytes could not all be written.
  bool write(const std::string& bytes);
  // Empties the file and writes on from its start; false when it could not.
  bool cut();

 private:
  int fd_ = -1;
};

// Copies the file `from` to a new file `to` (mode 0600). Returns 0 or an
// errno: EEXIST when something, a link included, is there already.
int copy_log_file(const std::string& from, const std::string& to);
