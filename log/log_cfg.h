#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// Output bits of `Log_Cfg_T::output`.
constexpr int32_t kLogToFile = 1;
constexpr int32_t kLogToConsole = 2;
constexpr int32_t kLogToSyslog = 4;     // the system log stands in for a debugger
constexpr int32_t kLogToStderr = 8;     // standard error stands in for a message box

// Style bits of `Log_Cfg_T::style`, written at the start of a line in the
// order time, level, process, thread, subject; then the text and bit 16's
// line feed.
constexpr int32_t kStyleShortTime = 1;
constexpr int32_t kStyleLongTime = 2;
constexpr int32_t kStyleLevel = 4;
constexpr int32_t kStyleThread = 8;
constexpr int32_t kStyleLineFeed = 16;
constexpr int32_t kStyleSubject = 32;
constexpr int32_t kStyleProcess = 64;
constexpr int32_t kStyleNoBanner = 256;

// File open modes of `Log_Cfg_T::mode`.
constexpr int32_t kModeAppendText = 0;
constexpr int32_t kModeAppendBinary = 1;
constexpr int32_t kModeTruncateText = 2;
constexpr int32_t kModeTruncateBinary = 3;

constexpr int32_t kMinLogSize = 81920;

// The log engine's configuration: plain values, copyable. Build one with
// the file, title and open mode, then `load` the overrides of a profile.
// Like any value, used by one thread at a time.
struct Log_Cfg_T {
  Log_Cfg_T(std::string file, std::string title, int32_t mode = kModeAppendText);

  std::string file;
  std::string title;
  int32_t maxsize = 0x300000;
  int32_t maxcount = 2;
  int32_t output = kLogToFile;
  int32_t level = 7;
  int32_t style = 255;
  int32_t subjects = -1;
  bool overwrite = false;
  bool flush = false;
  bool head = true;
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  std::string profile;
  std::string section = "logger";
  int32_t mode = kModeAppendText;
  std::string locale = ".ACP";
  int32_t console_level = 7;
  int32_t charset = 0;
  // Modification time of the profile when it was last loaded (0 when there
  // was none); the logger reloads when it changes.
  timespec profile_time{};

  // Reads the keys of the profile into this configuration. A non-empty
  // `section_name` replaces `section`; a non-empty `profile_path` is used in
  // place of `profile`, and a relative one is taken from the folder of the
  // running program. Missing keys, a missing file and values that do not
  // read leave the fields as they are.
  void load(const std::string& section_name = "", const std::string& profile_path = "");

  // Takes over what a main configuration names: its file and title.
  void merge(const Log_Cfg_T& main);

 private:
  void load_keys();
};

// Absolute form of a path given relative to the running program's folder;
// absolute paths come back unchanged.
std::string path_beside_program(const std::string& path);

// A file's modification time; zero when it cannot be read.
timespec file_modification_time(const std::string& path);
