/*
 * Builds the texts the logger writes. build_line joins a prefix with the text, caps the result at
 * kLogLineBuffer and can add a line feed. The prefix holds time, level, process, thread and
 * subject fields in brackets, each chosen by a style bit. The banner functions frame their fields
 * between rule lines. current_line_facts gathers the local time, milliseconds, process id and
 * kernel thread id that prefixes and banners read.
 */
#include "log/log_format.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>

#include "log/log_cfg.h"

namespace {

constexpr const char* kRule = "=============================================================\n";

std::string formatted_time(const char* format, const std::tm& time) {
  char text[64];
  // strftime returns 0 when the result does not fit in 64 bytes, which yields an empty string.
  const size_t n = std::strftime(text, sizeof text, format, &time);
  return std::string(text, n);
}

std::string time_part(int32_t style, const LineFacts& facts) {
  // The long form adds a two-digit year, month and day before the clock; both forms end with a
  // space and zero-padded milliseconds.
  const char* format = (style & kStyleLongTime) ? "%y/%m/%d-%H:%M:%S" : "%H:%M:%S";
  char millis[8];
  std::snprintf(millis, sizeof millis, " %03d", facts.millis);
  return "[" + formatted_time(format, facts.time) + millis + "]";
}

std::string hex_part(const char* format, long value) {
  char text[32];
  // The cast keeps the low 32 bits, and %04x pads to at least four digits: 0x2a shows as Tx002a,
  // while 0x1a2b3c shows in full.
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
  return text;
}

std::string prefix(int32_t style, int32_t level, const char* subject,
                   const LineFacts& facts) {
  std::string parts;
  if (style & (kStyleLongTime | kStyleShortTime)) parts += time_part(style, facts);
  if (style & kStyleLevel) parts += std::string("[") + level_name(level) + "]";
  if (style & kStyleProcess) parts += hex_part("[Px%04x]", facts.process);
  if (style & kStyleThread) parts += hex_part("[Tx%04x]", facts.thread);
  if ((style & kStyleSubject) && subject) {
    char text[16];
    // %-8.8s pads or cuts the subject to exactly eight characters: "usb" gives "[usb     ]" and
    // "enumeration" gives "[enumerat]".
    std::snprintf(text, sizeof text, "[%-8.8s]", subject);
    parts += text;
  }
  // The space is added only after some part, so a style with no prefix bits gives the bare text.
  return parts.empty() ? parts : parts + " ";
}

bool ends_line(const std::string& text) {
  // A text that ends in '\r' also counts as ended, so no line feed is added after it.
  return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

}  // namespace

// Levels are single bits; 0 and 1 both read CRT, and a combination such as 3 gives UNK.
const char* level_name(int32_t level) {
  switch (level) {
    case 0:
    case 1: return "CRT";
    case 2: return "ERR";
    case 4: return "WAN";
    case 8: return "INF";
    case 16: return "VBS";
    case 32: return "DBG";
    case 64: return "PRF";
    case 128: return "TRC";
    case 256: return "SPK";
    default: return "UNK";
  }
}

LineFacts current_line_facts() {
  LineFacts facts;
  timeval now{};
  gettimeofday(&now, nullptr);
  const time_t seconds = now.tv_sec;
  localtime_r(&seconds, &facts.time);
  // Microseconds divided by 1000 give 0 to 999.
  facts.millis = static_cast<int>(now.tv_usec / 1000);
  facts.process = static_cast<long>(getpid());
  // This is the kernel's own id for the calling thread, distinct for each thread of the process.
  facts.thread = static_cast<long>(syscall(SYS_gettid));
  return facts;
}

std::string build_line(int32_t style, int32_t level, const char* subject,
                       const std::string& text, const LineFacts& facts) {
  std::string line = prefix(style, level, subject, facts) + text;
  const bool line_feed = (style & kStyleLineFeed) && !ends_line(text);
  // One byte stays free for the feed, so a cut line still ends with it: a 90000-byte line with the
  // feed on keeps 81919 bytes plus '\n'.
  const size_t room = kLogLineBuffer - (line_feed ? 1 : 0);
  if (line.size() > room) line.resize(room);
  if (line_feed) line += '\n';
  return line;
}

std::string banner_time_text(const std::tm& time) {
  return formatted_time("%Y-%m-%d %H:%M:%S", time);
}

std::string backup_time_text(const std::tm& time) {
  return formatted_time("%Y-%m-%d_%H-%M-%S", time);
}

std::string opening_banner(const std::string& title, const char* kind,
                           const std::string& time_text, const std::string& program,
                           long pid, const std::string& version) {
  char ids[96];
  // The pid is shown in decimal and again in hex, cast to unsigned long for %lx.
  std::snprintf(ids, sizeof ids, "\tPID: %ld (0x%04lx) Version: ", pid,
                static_cast<unsigned long>(pid));
  return std::string(kRule) + "\tQuorvex log file\n\tSubject:\t" + title + "\n\t" + kind +
         "-Time:\t" + time_text + "\n\tApplication:\t" + program + "\n" + ids + version +
         "\n" + kRule;
}

std::string closing_banner(const std::string& title, const char* kind,
                           const std::string& time_text, long pid) {
  char ids[64];
  std::snprintf(ids, sizeof ids, "\tPID: %ld (0x%04lx)\n", pid,
                static_cast<unsigned long>(pid));
  return std::string(kRule) + "\t" + title + " " + kind + "-Time: " + time_text + "\n" +
         ids + kRule;
}
