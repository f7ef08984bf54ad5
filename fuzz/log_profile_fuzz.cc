// The log engine's profile: the input is the profile file, read for its
// [logger] section and turned into the engine's settings.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "log/log_cfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    char name[] = "/tmp/zelpra-fuzz-profile-XXXXXX";
    close(mkstemp(name));
    return std::string(name);
  }();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  Log_Cfg_T settings("fuzz.log", "fuzz");
  settings.load("logger", path);
  return 0;
}
