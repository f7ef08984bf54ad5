#include "service/logging_setup.h"

#include <cstdio>
#include <cwchar>

#include "log/log_sink.h"

void set_up_logging(const std::string&) {
  log_sink().install(
      [](int, const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
      },
      [](int, const std::wstring& text) {
        std::fputws(text.c_str(), stdout);
        std::fflush(stdout);
      });
}
