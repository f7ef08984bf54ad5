#pragma once
#include <json/json.h>

#include <string>

#include "clientlink/client_sender.h"

// Reading a request's "data", shared by the request handlers. A member
// that is missing or of the wrong type reads as 0 or "", so a malformed
// request is ignored rather than failing half-way.
int data_int(const Json::Value& data, const char* key);
std::string data_string(const Json::Value& data, const char* key);
const Json::Value& data_object(const Json::Value& data, const char* key);
