/*
 * Holds two function slots behind one mutex. install replaces both under the mutex; write copies a
 * slot under the mutex and calls the copy outside it, so a slot may be replaced while a call is
 * running.
 */
#include "log/log_sink.h"

#include <mutex>
#include <utility>

namespace {
std::mutex& slots_mutex() {
  static std::mutex mutex;
  return mutex;
}
LogSink::Narrow& narrow_slot() {
  // The slot lives on the heap and is never freed, so writes during static destruction still find
  // it.
  static auto* slot = new LogSink::Narrow;
  return *slot;
}
LogSink::Wide& wide_slot() {
  static auto* slot = new LogSink::Wide;
  return *slot;
}
}  // namespace

void LogSink::install(Narrow narrow, Wide wide) {
  std::lock_guard<std::mutex> lock(slots_mutex());
  narrow_slot() = std::move(narrow);
  wide_slot() = std::move(wide);
}

void LogSink::write(int level, const std::string& text) const {
  Narrow slot;
  {
    std::lock_guard<std::mutex> lock(slots_mutex());
    slot = narrow_slot();
  }
  if (slot) slot(level, text);
}

void LogSink::write(int level, const std::wstring& text) const {
  Wide slot;
  {
    std::lock_guard<std::mutex> lock(slots_mutex());
    slot = wide_slot();
  }
  if (slot) slot(level, text);
}

LogSink& log_sink() {
  static LogSink sink;
  return sink;
}
