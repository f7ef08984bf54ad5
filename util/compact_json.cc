/*
 * Writes JSON on one line, using a writer builder with no indentation that is made once, on first
 * use.
 */
#include "util/compact_json.h"

#include <json/writer.h>

std::string compact_json(const Json::Value& value) {
  static const Json::StreamWriterBuilder builder = [] {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return b;
  }();
  return Json::writeString(builder, value);
}

std::string compact_json_line(const Json::Value& value) { return compact_json(value) + "\n"; }
