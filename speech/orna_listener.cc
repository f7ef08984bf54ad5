/*
 * Turns engine events into console lines or callback codes: onEvent dispatches by type, states and
 * results reach the callback through call_back, and the rest is written through write under the
 * output lock. Result info is parsed as JSON and walked with member and first, which read any
 * unexpected shape as null, so a malformed layout ends quietly rather than throwing.
 */
#include "speech/orna_listener.h"

#include <json/reader.h>
#include <json/value.h>

#include <memory>

namespace {

// The engine's info text is read without trusting its shape: a member of
// something that is no object, or an element of something that is no
// array, reads as null.
const Json::Value& member(const Json::Value& value, const char* key) {
  // A function-local static, so the returned reference stays valid after the function returns.
  static const Json::Value null;
  return value.isObject() ? value[key] : null;
}

const Json::Value& first(const Json::Value& value) {
  static const Json::Value null;
  return value.isArray() && !value.empty() ? value[0] : null;
}

bool parse(const std::string& text, Json::Value* root) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string ignored;
  return reader->parse(text.data(), text.data() + text.size(), root, &ignored);
}

// The content id as a key: a string, or a number written out; empty for
// anything else.
std::string content_key(const Json::Value& id) {
  if (id.isString()) return id.asString();
  // A number is written out by asString, so 17 becomes "17".
  if (id.isNumeric()) return id.asString();
  return {};
}

}  // namespace

void TovinORNAListener::onEvent(const orna::ORNAEvent& event) {
  const std::string arg1 = std::to_string(event.arg1);
  switch (event.type) {
    case orna::kEventResult:
      on_result(event);
      break;
    case orna::kEventError:
      write("EVENT_ERROR:" + arg1 + "\nerror info is " + event.info + "\n");
      break;
    case orna::kEventState:
      on_state(event.arg1);
      break;
    case orna::kEventWakeup:
      write("EVENT_WAKEUP:" + event.info + "\n");
      break;
    case orna::kEventSleep:
      write("EVENT_SLEEP:arg1=" + arg1 + "\n");
      break;
    case orna::kEventVad:
      on_voice_activity(event.arg1);
      break;
    case orna::kEventCmdReturn:
      write("EVENT_CMD_RETURN:" + arg1 + "\ninfo is " + event.info + "\n");
      break;
    case orna::kEventSetParams:
      write("CMD_SET_PARAMS:" + arg1 + "\ninfo is " + event.info + "\n");
      break;
    default:
      break;
  }
}

void TovinORNAListener::on_result(const orna::ORNAEvent& event) {
  Json::Value root;
  if (!parse(event.info, &root)) {
    write("parse error!\n" + event.info + "\n");
    return;
  }
  const Json::Value& data = first(member(root, "data"));
  const Json::Value& sub = member(member(data, "params"), "sub");
  // Only results whose params.sub is "nlp" go on; any others are dropped without a line.
  if (!sub.isString() || sub.asString() != "nlp") return;
  // The key comes from data[0].content[0].cnt_id and names the binary entry of event.data that
  // holds the result text.
  const std::string key = content_key(member(first(member(data, "content")), "cnt_id"));
  if (key.empty()) {
    write("Content Id is empty\n");
    return;
  }
  size_t length = 0;
  const char* bytes = event.data.binary(key, &length);
  // A missing binary entry ends silently; a found one is copied with its length, so zero bytes
  // inside it survive.
  if (bytes) call_back(4, std::string(bytes, length));
}

void TovinORNAListener::on_state(int state) {
  switch (state) {
    case orna::kStateReady:
      call_back(1, {});
      break;
    case orna::kStateWorking:
      call_back(2, {});
      break;
    case orna::kStateIdle:
      call_back(3, {});
      break;
    default:
      break;
  }
}

void TovinORNAListener::on_voice_activity(int edge) {
  // Any other edge writes nothing.
  if (edge == orna::kVadBegin) write("EVENT_VAD:BOS\n");
  if (edge == orna::kVadEnd) write("EVENT_VAD:EOS\n");
}

void TovinORNAListener::write(const std::string& lines) {
  std::lock_guard<std::mutex> lock(out_mutex_);
  out_ << lines << std::flush;
}

// An empty callback makes the codes vanish; the callback runs on the engine's thread without
// out_mutex_ held.
void TovinORNAListener::call_back(int code, const std::string& text) {
  if (callback_) callback_(code, text);
}
