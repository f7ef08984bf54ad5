/*
 * Holds the process-wide HidLibrary table behind a mutex, starting as the system hidapi functions.
 * Readers get a copy, so a later replacement does not change a table already taken.
 */
#include <mutex>

#include "device/hid_library.h"

namespace {
std::mutex& library_mutex() {
  static std::mutex mutex;
  return mutex;
}
HidLibrary& current_library() {
  static HidLibrary library = hidapi_library();
  return library;
}
}  // namespace

HidLibrary hidapi_library() {
  return HidLibrary{hid_init,      hid_enumerate,   hid_free_enumeration, hid_open_path,
                    hid_read_timeout, hid_write, hid_close};
}

HidLibrary hid_library() {
  std::lock_guard<std::mutex> lock(library_mutex());
  return current_library();
}

void set_hid_library(const HidLibrary& library) {
  std::lock_guard<std::mutex> lock(library_mutex());
  current_library() = library;
}
