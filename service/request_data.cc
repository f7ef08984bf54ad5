/*
 * Reads typed members of a request's data leniently: data that is not an object, a missing key or
 * a wrong type yields 0, an empty string or a shared empty object.
 */
#include "service/request_data.h"

int data_int(const Json::Value& data, const char* key) {
  if (!data.isObject()) return 0;
  const Json::Value& value = data[key];
  return value.isConvertibleTo(Json::intValue) ? value.asInt() : 0;
}

std::string data_string(const Json::Value& data, const char* key) {
  if (!data.isObject()) return std::string();
  const Json::Value& value = data[key];
  return value.isString() ? value.asString() : std::string();
}

const Json::Value& data_object(const Json::Value& data, const char* key) {
  // Static, so the returned reference stays valid after the call whatever data was passed.
  static const Json::Value empty(Json::objectValue);
  if (!data.isObject()) return empty;
  const Json::Value& value = data[key];
  return value.isObject() ? value : empty;
}
