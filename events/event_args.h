#pragma once
#include <Poco/EventArgs.h>
#include <json/value.h>

#include <cstdint>
#include <string>

// The records raised on the EventHub. Each starts with its kind.

// A client request (raised by the UDP receive thread).
struct UDPEventArgs : Poco::EventArgs {
  int32_t kind = 999;  // index in the request-name table, 999 when unknown
  std::string req;
  int32_t id = 0;
  Json::Value data;    // null when the request had no "data"
};

// Has neither producer nor subscriber; kept so the hub's event set is whole.
struct HttpEventArgs : Poco::EventArgs {
  int32_t kind = 0;
};

// A device event: the type of a report from the dongle, or of one the
// service makes itself (the dongle's arrival and removal, the HID link's
// success and failure).
struct HIDEventArgs : Poco::EventArgs {
  int32_t kind = 0;
  uint8_t length = 0;
  uint8_t data[64] = {};
};

// A firmware-update step: the component to examine next.
struct OTAEventArgs : Poco::EventArgs {
  int32_t kind = 0;
};

struct HotkeyEventArgs : Poco::EventArgs {
  int32_t kind = 0;
  int32_t value = 0;
};

// A transcription event: 0 result, 1 connection failed, 2 authorisation
// request failed.
struct RtasrEventArgs : Poco::EventArgs {
  int32_t kind = 0;
  std::string text;
};

struct MouseEventArgs : Poco::EventArgs {
  int32_t kind = 0;
  int32_t x = 0;
  int32_t y = 0;
};
