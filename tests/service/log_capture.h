#pragma once
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "log/log_sink.h"

// Installs a sink that keeps every log line, for as long as it lives.
class LogCapture {
 public:
  LogCapture() {
    log_sink().install(
        [this](int, const std::string& text) {
          std::lock_guard<std::mutex> lock(mutex_);
          lines_.push_back(text);
        },
        nullptr);
  }
  ~LogCapture() { log_sink().install(nullptr, nullptr); }

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Index of the first line equal to `line` (without its line feed), or -1.
  int index_of(const std::string& line) const {
    const auto all = lines();
    const auto it = std::find(all.begin(), all.end(), line + "\n");
    return it == all.end() ? -1 : static_cast<int>(it - all.begin());
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};
