#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "log/log_cfg.h"
#include "log/log_file.h"
#include "platform/named_lock.h"

// The logger: a file shared by every thread and process that opens the same
// title, guarded by the lock "Quor_Logger_Mutex_<title>"; lines filtered by
// level, subject and text, prefixed by the style, rotated into time-stamped
// backups at `maxsize`, and copied to the console, the system log and
// standard error as the output bits say.
//
// Threads: `open` once, before any line, from one thread. Everything else is
// safe from any thread and never throws; lines written before `open` or
// after `close` do not reach the file.
class Log_Impl_T {
 public:
  // `reload_interval` is how often a line looks whether the profile changed.
  explicit Log_Impl_T(std::chrono::milliseconds reload_interval = std::chrono::seconds(11));
  ~Log_Impl_T();
  Log_Impl_T(const Log_Impl_T&) = delete;
  Log_Impl_T& operator=(const Log_Impl_T&) = delete;

  // Takes the configuration, sets the locale and, with output bit 1, makes
  // the file's folders, opens the file and writes the opening banner.
  // Returns 0 or the error of opening the file; with an error nothing is
  // written to the file.
  int open(const Log_Cfg_T& cfg);
  // Writes the closing banner "End" and closes the file.
  void close();

  // A line at `level` with no subject in the configured style.
  void log_msg(int32_t level, const std::string& text);
  void log_msg_w(int32_t level, const std::wstring& text);
  // A line with an optional `subject` (null for none) in `style`, 0 meaning
  // the configured style.
  void log_msg_i(const char* subject, int32_t level, int32_t style, const std::string& text);
  void log_msg_i_w(const wchar_t* subject, int32_t level, int32_t style,
                   const std::wstring& text);
  // printf-style line at `level`, formatted only when the level is in the
  // mask and cut to the line buffer. The profile is looked at (when it is
  // time to) before the mask is, so a level the profile has just let in is
  // written at once.
  void log_format(int32_t level, const char* format, ...)
      __attribute__((format(printf, 3, 4)));

 private:
  void write_line(const char* subject, int32_t level, int32_t style, const std::string& text);
  bool passes_filters(const char* subject, const std::string& text) const;
  void reload_check();
  void write_to_file(const std::string& line);
  void write_to_console(int32_t level, const std::string& line) const;
  void rotate();
  bool banners_on() const;
  void write_opening_banner(const char* kind);
  void write_closing_banner(const char* kind);
  void write_file_text(const std::string& text);
  std::string encoded(const std::string& text) const;
  void open_file();

  const std::chrono::milliseconds reload_interval_;
  Log_Cfg_T cfg_;  // set by `open`, read-only afterwards
  std::unique_ptr<platform::NamedLock> lock_;
  Log_IO_FILE file_;       // guarded by lock_
  timespec profile_time_{};  // guarded by lock_
  std::atomic<bool> opened_{false};
  std::atomic<int64_t> last_reload_check_{0};
  // What a profile reload may change while lines are written.
  std::atomic<int32_t> output_{0};
  std::atomic<int32_t> level_{0};
  std::atomic<int32_t> style_{0};
  std::atomic<int32_t> console_level_{0};
};
