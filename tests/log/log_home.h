#pragma once
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log/log_cfg.h"
#include "tests/support/temp_folder.h"

// A temp folder for one test's log files, profile and lock files.
struct LogHome {
  TempFolder folder;

  LogHome() { setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1); }

  std::string path(const std::string& name) const { return folder.path() + "/" + name; }

  // A configuration for `file` in this folder, loaded from a profile that
  // holds `profile_lines` under [logger].
  Log_Cfg_T config(const std::string& profile_lines,
                   const std::string& file = "log/app.log") const {
    write("profile.ini", "[logger]\n" + profile_lines + "\n");
    Log_Cfg_T cfg(path(file), "Test Log");
    cfg.load("", path("profile.ini"));
    return cfg;
  }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }

  // Replaces the profile of `config` while a logger runs, and moves its
  // modification time on, so the change shows even where time stamps are
  // coarse.
  void rewrite_profile(const std::string& profile_lines) const {
    const std::string profile = path("profile.ini");
    struct stat before{};
    stat(profile.c_str(), &before);
    write("profile.ini", "[logger]\n" + profile_lines + "\n");
    const timespec later[2] = {{0, UTIME_OMIT}, {before.st_mtim.tv_sec + 5, 0}};
    utimensat(AT_FDCWD, profile.c_str(), later, 0);
  }
};

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
