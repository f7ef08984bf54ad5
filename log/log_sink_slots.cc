#include "log/log_sink_slots.h"

#include <string>

#include "log/log_impl.h"
#include "log/log_sink.h"
#include "log/text_codec.h"

namespace {

// The file is written through on every line, so the levels 2, 4 and 8,
// which are to be on disk at once, need no flush of their own.
bool reaches_logger(int level) {
  return level == kLogError || level == kLogWarning || level == kLogInfo ||
         level == kLogVerbose || level == kLogDebug;
}

void echo_bytes(std::FILE* echo, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), echo);
  std::fflush(echo);
}

}  // namespace

void install_log_sink(Log_Impl_T& logger, std::FILE* echo) {
  log_sink().install(
      [&logger, echo](int level, const std::string& text) {
        if (reaches_logger(level)) logger.log_format(level, "%s", text.c_str());
        echo_bytes(echo, text);
      },
      [&logger, echo](int level, const std::wstring& text) {
        if (reaches_logger(level)) logger.log_msg_w(level, text);
        echo_bytes(echo, wide_to_utf8(text));
      });
}
