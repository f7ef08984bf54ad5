#pragma once
#include <json/value.h>

#include "clientlink/message_names.h"

// The port on 127.0.0.1 that every message to the client goes to; set once
// at start-up (only its low 16 bits are used). Safe from any thread.
void set_client_port(int port);
int client_port();

// Sends `message` to the client as one datagram of compact JSON ending in a
// line feed, from the one socket all replies leave from. Failures are
// ignored: the client may simply not be listening. The socket on the client
// port is looked up before each message (sender_check.h): when it belongs
// to another user (the client is gone and someone else took its port), the
// message is withheld and counted, with a few log lines; when there is
// none, nobody would read it and it is not sent. Safe from any thread.
void send_to_client(const Json::Value& message);

// A message of the outgoing vocabulary: {"req": name} plus "data" when given.
Json::Value client_message(const char* name);
Json::Value client_message(const char* name, const Json::Value& data);

// Sends the outgoing message `name` to the client, with `data` unless it is
// null: the one way a handler replies or notifies. Safe from any thread.
void send_reply(OutgoingName name, const Json::Value& data = Json::Value());
