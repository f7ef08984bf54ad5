#include "audio/enhancer_model_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

std::string open_failure(int error) {
  switch (error) {
    case ENOENT:
      return "no such file";
    case ELOOP:
      return "a symbolic link";
    default:
      return std::strerror(error);
  }
}

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder, not a file";
  if (S_ISFIFO(mode)) return "a FIFO, not a file";
  return "not a regular file";
}

// Reads exactly `bytes` bytes; false on an error or an early end (the file
// shrank after fstat).
bool read_exactly(int fd, void* into, size_t bytes) {
  char* at = static_cast<char*>(into);
  while (bytes > 0) {
    const ssize_t n = read(fd, at, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

// The enhancer does arithmetic on every float table; a NaN or an infinity
// there would spread through the masks into the recording.
bool float_tables_finite(const EnhancerModel& model) {
  for (int id = 0; id < kModelTableCount; ++id) {
    if (kEnhancerModelTables[id].element != ModelElement::kFloat) continue;
    const float* values = model.floats(static_cast<ModelTableId>(id));
    for (uint32_t i = 0; i < kEnhancerModelTables[id].count; ++i) {
      if (!std::isfinite(values[i])) return false;
    }
  }
  return true;
}

// The checks that need the open file: its kind, its size, its bytes.
std::string read_model_bytes(int fd, std::vector<uint32_t>* bytes) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return kind_of(st.st_mode);
  const size_t expected = enhancer_model_file_bytes();
  if (static_cast<uint64_t>(st.st_size) != expected) {
    return "wrong size: " + std::to_string(st.st_size) + " bytes, a model has " +
           std::to_string(expected);
  }
  bytes->resize((expected + 3) / 4);
  return read_exactly(fd, bytes->data(), expected) ? "" : "cannot be read whole";
}

}  // namespace

std::string read_enhancer_model_file(const std::string& path, std::vector<uint32_t>* storage,
                                     EnhancerModel* model) {
  if (path.find('\0') != std::string::npos) return "a path with a NUL byte";
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return open_failure(errno);
  std::vector<uint32_t> bytes;
  const std::string unreadable = read_model_bytes(fd, &bytes);
  close(fd);
  if (!unreadable.empty()) return unreadable;
  EnhancerModel parsed;
  if (!enhancer_model_parse(bytes.data(), enhancer_model_file_bytes(), &parsed)) {
    return "not an enhancer model (bad header or band map)";
  }
  if (!float_tables_finite(parsed)) return "a table holds a number that is not finite";
  *storage = std::move(bytes);
  *model = parsed;  // the vector's buffer moved with it, so the views stay valid
  return "";
}
