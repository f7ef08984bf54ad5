/*
 * Keeps every ORNA event an EventRecorder receives, next to a short text line for it, under one
 * mutex, and wakes any waiter through the condition variable. describe picks the line from the
 * event type. For result events, result_command reads a content id from the event's JSON info,
 * fetches that binary from the event's data and parses it as JSON for its "command". wait_for
 * blocks until a matching line appears at or after a given index.
 */
#include "tests/speech/orna_events.h"

#include <json/reader.h>

#include <sstream>

namespace {

std::string describe(const orna::ORNAEvent& event) {
  switch (event.type) {
    case orna::kEventResult:
      return "result " + result_command(event);
    case orna::kEventError:
      return "error " + std::to_string(event.arg1);
    case orna::kEventState:
      return "state " + std::to_string(event.arg1);
    case orna::kEventWakeup:
      return "wakeup";
    case orna::kEventSleep:
      return "sleep " + std::to_string(event.arg1);
    case orna::kEventVad:
      return "vad " + std::to_string(event.arg1);
    case orna::kEventCmdReturn:
      return "return " + std::to_string(event.arg1);
    default:
      return "type " + std::to_string(event.type);
  }
}

// Parse errors are ignored: the message goes to a discarded string and the caller gets whatever
// value the reader left.
Json::Value parsed(const std::string& text) {
  Json::Value value;
  std::istringstream in(text);
  Json::CharReaderBuilder builder;
  std::string ignored;
  Json::parseFromStream(builder, in, &value, &ignored);
  return value;
}

}  // namespace

std::string result_command(const orna::ORNAEvent& event) {
  if (event.type != orna::kEventResult) return {};
  const Json::Value info = parsed(event.info);
  // Only the first content of the first data entry is read; a missing path gives an empty id.
  const std::string id = info["data"][0]["content"][0]["cnt_id"].asString();
  size_t length = 0;
  const char* bytes = event.data.binary(id, &length);
  // No binary under that id means no command, so the line reads "result " with nothing after it.
  if (!bytes) return {};
  return parsed(std::string(bytes, length))["command"].asString();
}

// Both vectors grow together under the lock, so index i of lines() always describes index i of
// events().
void EventRecorder::onEvent(const orna::ORNAEvent& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(event);
  lines_.push_back(describe(event));
  arrived_.notify_all();
}

std::vector<std::string> EventRecorder::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<orna::ORNAEvent> EventRecorder::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

int EventRecorder::wait_for(const std::string& line, size_t from,
                            std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  int found = -1;
  // The predicate rescans from `from` on every wake and keeps the first match, e.g. lines ["state
  // 0", "wakeup", "state 2"] with from 1 and line "state 2" give 2.
  arrived_.wait_for(lock, timeout, [&] {
    for (size_t i = from; i < lines_.size(); ++i) {
      if (lines_[i] == line) {
        found = static_cast<int>(i);
        return true;
      }
    }
    return false;
  });
  return found;
}
