#pragma once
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
};

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
