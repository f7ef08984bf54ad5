#include "service/transcription_result.h"

#include <json/reader.h>

#include <functional>
#include <memory>

#include "clientlink/client_sender.h"
#include "clientlink/message_names.h"
#include "util/compact_json.h"
#include "util/json_depth.h"

namespace {

Json::Value result_data(const std::string& result, int64_t time) {
  Json::Value data;
  data["result"] = result;
  data["time"] = Json::Int64(time);
  return data;
}

size_t message_bytes(const Json::Value& data) {
  return compact_json_line(client_message(kOutgoingNames[kOutRtasrResult], data)).size();
}

// The longest start of `text` that ends between two UTF-8 characters and
// for which `fits` holds (which holds for every shorter start too).
std::string longest_fitting_start(const std::string& text,
                                  const std::function<bool(const std::string&)>& fits) {
  auto boundary = [&](size_t n) {
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
  };
  // Binary search for the longest length m whose start, cut back to a
  // character boundary, fits: that grows with m.
  size_t fitting = 0;
  size_t too_long = text.size() + 1;
  while (fitting + 1 < too_long) {
    const size_t middle = fitting + (too_long - fitting) / 2;
    if (fits(text.substr(0, boundary(middle)))) {
      fitting = middle;
    } else {
      too_long = middle;
    }
  }
  return text.substr(0, boundary(fitting));
}

// The result as a JSON object with a "text" string, if it is one.
bool parse_result_object(const std::string& result, Json::Value* object) {
  if (!json_depth_within(result)) return false;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  return reader->parse(result.data(), result.data() + result.size(), object, nullptr) &&
         object->isObject() && (*object)["text"].isString();
}

}  // namespace

Json::Value rtasr_result_data(const std::string& result, int64_t time, bool* cut,
                              size_t max_bytes) {
  Json::Value data = result_data(result, time);
  *cut = message_bytes(data) > max_bytes;
  if (!*cut) return data;
  auto fits_as_result = [&](const std::string& text) {
    return message_bytes(result_data(text, time)) <= max_bytes;
  };
  Json::Value object;
  if (parse_result_object(result, &object)) {
    auto with_text = [&](const std::string& text) {
      Json::Value shortened = object;
      shortened["text"] = text;
      return compact_json(shortened);
    };
    if (fits_as_result(with_text(""))) {
      const std::string text = longest_fitting_start(
          object["text"].asString(),
          [&](const std::string& start) { return fits_as_result(with_text(start)); });
      return result_data(with_text(text), time);
    }
  }
  return result_data(longest_fitting_start(result, fits_as_result), time);
}
