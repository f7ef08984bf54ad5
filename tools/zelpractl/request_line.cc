/*
 * Splits a typed line into a request name and an optional JSON object for its data, then builds
 * the datagram through client_message and compact_json.
 */
#include "tools/zelpractl/request_line.h"

#include <json/reader.h>

#include <cctype>
#include <memory>

#include "clientlink/client_sender.h"
#include "util/compact_json.h"

namespace {

std::string trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

bool parse_json_object(const std::string& text, Json::Value* out, std::string* error) {
  Json::CharReaderBuilder builder;
  // Strict mode also refuses comments and any text after the value, so "{} x" is an error rather
  // than {}.
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), out, &errors)) {
    // Line feeds become spaces so the whole error fits on one console line.
    for (char& c : errors) c = c == '\n' ? ' ' : c;
    *error = "data is not valid JSON: " + trim(errors);
    return false;
  }
  if (!out->isObject()) {
    *error = "data is valid JSON but not an object: give an object, e.g. {\"type\":1}";
    return false;
  }
  return true;
}

}  // namespace

bool parse_request_line(const std::string& line, TypedRequest* out, std::string* error) {
  const std::string text = trim(line);
  const size_t space = text.find_first_of(" \t");
  out->req = text.substr(0, space);
  // Cleared first, so a failed or data-less line never carries the previous request's data.
  out->data = Json::Value();
  if (out->req.empty()) {
    *error = "empty request: type a request name, then optional JSON data";
    return false;
  }
  if (out->req[0] == '{') {
    *error = "a request starts with its name, e.g.  cdrom_switch {\"type\":1}";
    return false;
  }
  if (space == std::string::npos) return true;
  // For example, "laser_switch  {"type":1}" gives the name laser_switch, and its data is parsed
  // from the trimmed text after the first space or tab.
  return parse_json_object(trim(text.substr(space)), &out->data, error);
}

std::string request_datagram(const TypedRequest& request) {
  const char* name = request.req.c_str();
  // Only absent data is left out: a typed {} is an empty object, not null, and goes out as
  // "data":{}.
  return compact_json(request.data.isNull() ? client_message(name)
                                            : client_message(name, request.data));
}
