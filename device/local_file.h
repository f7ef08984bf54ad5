#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// The PC-side files that uploads read and downloads write. Safe from any
// thread.

// The size of a regular file; -1 when it is missing, a folder or unreadable.
int64_t local_file_size(const std::string& path);

// What a directory lookup makes of a file about to be sent: its size, or
// why it cannot be sent (1001 missing or a folder, 1008 a size that cannot
// be read or does not fit a frame's 32-bit size field).
struct LocalFileLookup {
  int failure = 0;
  int32_t size = 0;
};
LocalFileLookup look_up_local_file(const std::string& path);

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using LocalFile = std::unique_ptr<std::FILE, FileCloser>;
// fopen with `mode`; null when it fails.
LocalFile open_local_file(const std::string& path, const char* mode);
