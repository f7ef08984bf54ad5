#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Read access to a firmware package named by the client. The path is
// hostile: it may hold a NUL (a decoded "%00" that would cut the path short
// for the system) or name a FIFO or device node whose opening would block
// the caller until somebody else acts. Pure file-system calls; safe from
// any thread.
class PackageFile {
 public:
  // Opens `path` when it names a regular file (through symbolic links, as a
  // read goes where the client points); otherwise is_open() is false. Never
  // blocks on the opening: other kinds of entry are refused before they are
  // opened and, should one be swapped in meanwhile, after.
  explicit PackageFile(const std::string& path);
  ~PackageFile();
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // The file's size when it was opened.
  uint64_t size() const { return size_; }
  // Reads exactly `count` bytes at the current position; false when the
  // file ends first or a read fails.
  bool read_exact(void* buffer, size_t count);

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};
