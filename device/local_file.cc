/*
 * Size lookups and an fopen wrapper for files on the PC side. They use the error_code forms of
 * std::filesystem, so failures come back as -1 or a failure code rather than as exceptions.
 */
#include "device/local_file.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include "device/cdc_results.h"

namespace fs = std::filesystem;

int64_t local_file_size(const std::string& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return -1;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error || size > static_cast<std::uintmax_t>(std::numeric_limits<int64_t>::max())) return -1;
  return static_cast<int64_t>(size);
}

LocalFileLookup look_up_local_file(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status) || fs::is_directory(status)) {
    return {cdc_results::kLocalFileMissing, 0};
  }
  const int64_t size = local_file_size(path);
  // A file that exists but is not regular (a device node, say) lands here too, as does one larger
  // than 2147483647 bytes; neither counts as missing.
  if (size < 0 || size > std::numeric_limits<int32_t>::max()) {
    return {cdc_results::kLocalFileTooBig, 0};
  }
  return {0, static_cast<int32_t>(size)};
}

LocalFile open_local_file(const std::string& path, const char* mode) {
  return LocalFile(std::fopen(path.c_str(), mode));
}
