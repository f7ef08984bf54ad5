#pragma once
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tests/support/temp_folder.h"

// The places the runtime folder may come from, moved into a temporary
// folder of their own so that a test can plant things there without
// touching the real /tmp: $TMPDIR and $XDG_CACHE_HOME point inside it and
// $XDG_RUNTIME_DIR is unset. The variables are restored at the end.
class RuntimeFolders {
 public:
  RuntimeFolders() {
    mkdir(temporary().c_str(), 01777);
    mkdir(cache().c_str(), 0700);
    setenv("TMPDIR", temporary().c_str(), 1);
    setenv("XDG_CACHE_HOME", cache().c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
  }
  ~RuntimeFolders() {
    restore("TMPDIR", tmpdir_);
    restore("XDG_CACHE_HOME", cache_home_);
    restore("XDG_RUNTIME_DIR", runtime_dir_);
  }
  RuntimeFolders(const RuntimeFolders&) = delete;
  RuntimeFolders& operator=(const RuntimeFolders&) = delete;

  std::string base() const { return base_.path(); }
  // The first choice without a session folder, and the one after it.
  std::string temporary_choice() const { return temporary() + "/" + own_name(); }
  std::string cache_choice() const { return cache() + "/" + own_name(); }

 private:
  std::string temporary() const { return base_.path() + "/tmp"; }
  std::string cache() const { return base_.path() + "/cache"; }
  static std::string own_name() { return "zelpra-" + std::to_string(getuid()); }

  static std::optional<std::string> saved(const char* name) {
    const char* value = getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  const std::optional<std::string> tmpdir_ = saved("TMPDIR");
  const std::optional<std::string> cache_home_ = saved("XDG_CACHE_HOME");
  const std::optional<std::string> runtime_dir_ = saved("XDG_RUNTIME_DIR");
  TempFolder base_;
};
