/*
 * Log_Impl_T writes filtered and styled lines to a file shared by title, and to other outputs.
 * open copies the tunable settings into atomics, creates the named lock and, under it, opens the
 * file and writes the banner. Each line passes through write_line. reload_check there may reread
 * the profile once per interval; then the filters decide, build_line formats, and each output bit
 * sends the line on. File writes, rotation and reloads all hold the named lock, so every thread
 * and process using the same title takes turns.
 */
#include "log/log_impl.h"

#include <strings.h>
#include <syslog.h>
#include <unistd.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "log/log_backups.h"
#include "log/log_format.h"
#include "log/text_codec.h"
#include "platform/folders.h"

namespace {

using Guard = std::lock_guard<platform::NamedLock>;

int64_t steady_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string lock_name(const std::string& title) {
  std::string name = "Quor_Logger_Mutex_" + title;
  for (char& c : name) {
    // Spaces become underscores: the title "Running Information" gives
    // "Quor_Logger_Mutex_Running_Information".
    if (c == ' ') c = '_';
  }
  return name;
}

void set_locale(const std::string& locale) {
  // Names are compared without regard to case; "skip" leaves the locale untouched, and "null" only
  // queries it.
  if (strcasecmp(locale.c_str(), "skip") == 0) return;
  if (strcasecmp(locale.c_str(), "null") == 0) {
    std::setlocale(LC_ALL, nullptr);
  } else if (strcasecmp(locale.c_str(), "empty") == 0 ||
             strcasecmp(locale.c_str(), ".ACP") == 0) {
    // The system's code page is, here, the locale of the user's environment.
    std::setlocale(LC_ALL, "");
  } else {
    std::setlocale(LC_ALL, locale.c_str());
  }
}

std::string folder_of(const std::string& file) {
  const size_t slash = file.rfind('/');
  // A bare name or a file directly under the root gives "", so open makes no folders.
  return slash == std::string::npos || slash == 0 ? "" : file.substr(0, slash);
}

int syslog_priority(int32_t level) {
  switch (level) {
    case 0:
    case 1: return LOG_CRIT;
    case 2: return LOG_ERR;
    case 4: return LOG_WARNING;
    case 8: return LOG_INFO;
    // Every level above 8, and any unknown value, maps to LOG_DEBUG.
    default: return LOG_DEBUG;
  }
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

Log_Impl_T::Log_Impl_T(std::chrono::milliseconds reload_interval)
    : reload_interval_(reload_interval), cfg_("quor.log", "Running Information") {}

Log_Impl_T::~Log_Impl_T() { close(); }

int Log_Impl_T::open(const Log_Cfg_T& cfg) {
  cfg_ = cfg;
  profile_time_ = cfg.profile_time;
  output_ = cfg.output;
  level_ = cfg.level;
  style_ = cfg.style;
  console_level_ = cfg.console_level;
  set_locale(cfg.locale);
  const std::string name = lock_name(cfg.title);
  // The lock is kept and used even when creating it reported an error; the error is only printed.
  lock_ = std::make_unique<platform::NamedLock>(name);
  if (lock_->error() != 0) {
    std::printf("Log_Impl_T::open open lock name %s failed, error = %d.\n", name.c_str(),
                lock_->error());
  }
  int error = 0;
  if (cfg.output & kLogToFile) {
    // The banner is written under the lock, so another process opening the same title cannot write
    // in the middle of it.
    Guard guard(*lock_);
    const std::string folder = folder_of(cfg.file);
    if (!folder.empty()) platform::make_folder_path(folder);
    error = file_.open(cfg.file, cfg.mode);
    // A failed open leaves file_ closed, and write_to_file then drops every line.
    if (error == 0) open_file();
  }
  last_reload_check_ = steady_millis();
  // This release store makes the settings above visible to any thread whose acquire load sees
  // true.
  opened_.store(true, std::memory_order_release);
  return error;
}

// A file appended to in text mode must start our banner on a line of its
// own, even when its last writer stopped in the middle of one.
void Log_Impl_T::open_file() {
  // The file's last bytes are compared with the encoded line feed, which is two bytes in UTF-16LE.
  if (cfg_.mode == kModeAppendText && file_.size() > 0) {
    const std::string line_end = encoded("\n");
    if (file_.tail(line_end.size()) != line_end) write_file_text("\n");
  }
  if (banners_on()) write_opening_banner("Created");
}

void Log_Impl_T::close() {
  if (!opened_.load(std::memory_order_acquire)) return;
  Guard guard(*lock_);
  // If the file never opened, or after an earlier close, nothing is written.
  if (!file_.is_open()) return;
  if (banners_on()) write_closing_banner("End");
  file_.close();
}

void Log_Impl_T::log_msg(int32_t level, const std::string& text) {
  log_msg_i(nullptr, level, 0, text);
}

void Log_Impl_T::log_msg_w(int32_t level, const std::wstring& text) {
  log_msg_i_w(nullptr, level, 0, text);
}

void Log_Impl_T::log_msg_i(const char* subject, int32_t level, int32_t style,
                           const std::string& text) {
  try {
    write_line(subject, level, style, text);
  } catch (...) {
    std::fputs("\nLog_Impl_T<IO, LOCK, CFG>::log_msg_i catch exception CATCHED.\n", stdout);
  }
}

void Log_Impl_T::log_msg_i_w(const wchar_t* subject, int32_t level, int32_t style,
                             const std::wstring& text) {
  try {
    const std::string narrow_subject = subject ? wide_to_utf8(subject) : "";
    // The subject is converted into a local string, so its c_str stays valid through write_line.
    write_line(subject ? narrow_subject.c_str() : nullptr, level, style, wide_to_utf8(text));
  } catch (...) {
    std::fputs("\nLog_Impl_T<IO, LOCK, CFG>::log_msg_i_w catch exception CATCHED.\n", stdout);
  }
}

void Log_Impl_T::log_format(int32_t level, const char* format, ...) {
  if (!opened_.load(std::memory_order_acquire)) return;
  // Before the mask is looked at: a profile that has just let this level in
  // must not wait for a line of another level to be noticed.
  reload_check();
  if (!(level_ & level)) return;
  char buffer[kLogLineBuffer];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts the text to kLogLineBuffer - 1 bytes plus the terminator.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  log_msg_i(nullptr, level, 0, buffer);
}

void Log_Impl_T::write_line(const char* subject, int32_t level, int32_t style,
                            const std::string& text) {
  if (!opened_.load(std::memory_order_acquire)) return;
  reload_check();
  if (style == 0) style = style_;
  // The output bits are read once, so a reload in the middle of this line cannot send it by old
  // bits to some outputs and by new bits to others.
  const int32_t output = output_;
  if (output == 0 || !(level_ & level) || !passes_filters(subject, text)) return;
  const std::string line = build_line(style, level, subject, text, current_line_facts());
  if (output & kLogToFile) write_to_file(line);
  if (output & kLogToConsole) write_to_console(level, line);
  if (output & kLogToSyslog) syslog(syslog_priority(level), "%s", line.c_str());
  if (output & kLogToStderr) std::fwrite(line.data(), 1, line.size(), stderr);
}

bool Log_Impl_T::passes_filters(const char* subject, const std::string& text) const {
  const auto matches = [&](const std::string& entry) {
    // An entry matches when it equals the subject or occurs anywhere in the text. Exclusion is
    // checked first and wins, and an empty include list admits every line.
    return (subject && entry == subject) || text.find(entry) != std::string::npos;
  };
  for (const std::string& entry : cfg_.exclude) {
    if (matches(entry)) return false;
  }
  if (cfg_.include.empty()) return true;
  for (const std::string& entry : cfg_.include) {
    if (matches(entry)) return true;
  }
  return false;
}

// Only the running values a user would tune while the program runs are
// taken over; the file, title and filters stay those of `open`.
void Log_Impl_T::reload_check() {
  int64_t last = last_reload_check_;
  const int64_t now = steady_millis();
  if (now - last < reload_interval_.count() || cfg_.profile.empty()) return;
  // Only the thread whose exchange moves the stamp goes on, so at most one check runs per
  // interval. With 11 s and a stamp of 5000 ms, a line at 12000 ms skips the check and one at
  // 16000 ms makes it.
  if (!last_reload_check_.compare_exchange_strong(last, now)) return;
  Guard guard(*lock_);
  const timespec time = file_modification_time(cfg_.profile);
  // When the modification time is unchanged, the profile is not parsed again.
  if (same_time(time, profile_time_)) return;
  Log_Cfg_T fresh = cfg_;
  fresh.load();
  profile_time_ = fresh.profile_time;
  output_ = fresh.output;
  level_ = fresh.level;
  style_ = fresh.style;
  console_level_ = fresh.console_level;
}

void Log_Impl_T::write_to_file(const std::string& line) {
  // Encoding happens before the lock is taken, which keeps the locked part short.
  const std::string bytes = encoded(line);
  Guard guard(*lock_);
  if (!file_.is_open()) return;
  // The size comes from the file itself, so lines from other processes count too. With maxsize
  // 1000, a 990-byte file and a 20-byte line, the file rotates first.
  if (file_.size() + static_cast<int64_t>(bytes.size()) > cfg_.maxsize) rotate();
  file_.write(bytes);
}

void Log_Impl_T::write_to_console(int32_t level, const std::string& line) const {
  if (!(console_level_ & level)) return;
  const std::string bytes = encoded(line);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

// With `overwrite` the file is only emptied. A backup that cannot be made
// leaves the file as it is, to grow past its limit rather than lose lines.
void Log_Impl_T::rotate() {
  prune_backups(cfg_.file, cfg_.maxcount);
  // The closing banner goes into the current file before the backup is made from it.
  if (banners_on()) write_closing_banner("Continue");
  if (!cfg_.overwrite &&
      back_up_log_file(cfg_.file, backup_time_text(current_line_facts().time)) != 0) {
    return;
  }
  // If the cut fails, no "Continued" banner is written and the file keeps its content.
  if (!file_.cut()) return;
  if (banners_on()) write_opening_banner("Continued");
}

// Both the configuration's head flag and the current style, which a reload may change, must allow
// banners.
bool Log_Impl_T::banners_on() const { return cfg_.head && !(style_ & kStyleNoBanner); }

void Log_Impl_T::write_opening_banner(const char* kind) {
  const LineFacts facts = current_line_facts();
  write_file_text(opening_banner(cfg_.title, kind, banner_time_text(facts.time),
                                 platform::module_path(), facts.process, ZELPRA_VERSION));
}

void Log_Impl_T::write_closing_banner(const char* kind) {
  const LineFacts facts = current_line_facts();
  write_file_text(closing_banner(cfg_.title, kind, banner_time_text(facts.time),
                                 facts.process));
}

void Log_Impl_T::write_file_text(const std::string& text) { file_.write(encoded(text)); }

std::string Log_Impl_T::encoded(const std::string& text) const {
  // With charset 2, every text for the file and the console becomes UTF-16LE; any other value
  // writes the bytes unchanged.
  return cfg_.charset == 2 ? utf8_to_utf16le(text) : text;
}
