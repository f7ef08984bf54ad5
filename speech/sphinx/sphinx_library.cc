/*
 * Process-wide helpers for the PocketSphinx users here: a one-time silencing of the library's log,
 * and path checks based on stat.
 */
#include "speech/sphinx/sphinx_library.h"

#include <sphinxbase/err.h>
#include <sys/stat.h>

#include <mutex>

namespace sphinx {

void silence_library_log() {
  static std::once_flag once;
  std::call_once(once, [] { err_set_logfp(nullptr); });
}

bool is_folder(const std::string& path) {
  struct stat st {};
  // A failed stat, as for a missing path, reads as false.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace sphinx
