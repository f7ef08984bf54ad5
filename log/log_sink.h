#pragma once
#include <functional>
#include <string>

// The process-wide destination of log lines: one narrow and one wide slot,
// each taking (level, text). Both are empty until start-up installs them;
// text handed to an empty slot is dropped.
class LogSink {
 public:
  using Narrow = std::function<void(int level, const std::string& text)>;
  using Wide = std::function<void(int level, const std::wstring& text)>;

  // Replaces both slots. Safe from any thread.
  void install(Narrow narrow, Wide wide);
  // Hands a finished line to the slot; no-op while the slot is empty.
  // Safe from any thread.
  void write(int level, const std::string& text) const;
  void write(int level, const std::wstring& text) const;
};

LogSink& log_sink();

// Log levels used by the service.
constexpr int kLogError = 2;
constexpr int kLogWarning = 4;
constexpr int kLogInfo = 8;
constexpr int kLogVerbose = 16;
constexpr int kLogDebug = 32;
