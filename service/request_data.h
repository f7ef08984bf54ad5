#pragma once
#include <json/json.h>

#include <string>

#include "clientlink/message_names.h"

// Reading a request's "data" and answering it, shared by the request
// handlers. A member that is missing or of the wrong type reads as 0 or "",
// so a malformed request is ignored rather than failing half-way.
int data_int(const Json::Value& data, const char* key);
std::string data_string(const Json::Value& data, const char* key);
const Json::Value& data_object(const Json::Value& data, const char* key);

// Sends `name` to the client, with `data` unless it is null.
void send_reply(OutgoingName name, const Json::Value& data = Json::Value());
