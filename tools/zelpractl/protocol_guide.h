#pragma once
#include <string>

#include "clientlink/message_names.h"

// What a person needs to know of the service's protocol: each request's
// data members and what answers it, and what each notification means.
// Names come from the client link's own tables.

constexpr int kNoAnswer = -1;

struct RequestGuide {
  RequestKind kind;
  const char* data;  // the "data" members, "" when there are none
  int answer;        // the OutgoingName that answers it, or kNoAnswer
  const char* note;  // more on the answer, "" when there is nothing to add
};

// The guide of the request `name`, or null when the service does not know
// that name.
const RequestGuide* request_guide(const std::string& name);

// One line per request, in the service's order: its name first, then its
// data and what answers it.
std::string request_list();

// A short meaning of the outgoing message `name` when it is a notification
// (something the service says unasked, such as the pen's keys), "" for a
// reply to a request and for an unknown name.
std::string notification_meaning(const std::string& name);
