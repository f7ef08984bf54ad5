#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// The texts the logger writes: line prefixes, banners, time stamps. Pure
// functions; safe from any thread.

// Every line is built in a buffer of this many bytes and cut to fit.
constexpr size_t kLogLineBuffer = 81920;

// "CRT", "ERR", "WAN", "INF", "VBS", "DBG", "PRF", "TRC", "SPK", else "UNK".
const char* level_name(int32_t level);

// What a line's prefix tells besides its level and subject.
struct LineFacts {
  std::tm time{};  // local time
  int millis = 0;
  long process = 0;
  long thread = 0;
};

// The facts of a line written now by the calling thread.
LineFacts current_line_facts();

// The line as written: the style's prefix parts, one space when a part was
// written, the text and, with style bit 16, a line feed unless the text ends
// with one already. `subject` may be null. The result never exceeds
// kLogLineBuffer bytes; a cut line keeps its final line feed.
std::string build_line(int32_t style, int32_t level, const char* subject,
                       const std::string& text, const LineFacts& facts);

// "2026-12-12 22:21:18", the time shown in banners.
std::string banner_time_text(const std::tm& time);

// "2026-12-12_22-21-18", the time in backup names.
std::string backup_time_text(const std::tm& time);

// `kind` is "Created" when a file is opened and "Continued" after a rotation.
std::string opening_banner(const std::string& title, const char* kind,
                           const std::string& time_text, const std::string& program,
                           long pid, const std::string& version);

// `kind` is "Continue" before a rotation and "End" at close.
std::string closing_banner(const std::string& title, const char* kind,
                           const std::string& time_text, long pid);
