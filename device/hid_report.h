#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

#include "device/pen_protocol.h"
#include "events/event_args.h"

// The byte layouts of the dongle's HID reports and commands. Everything here
// is a pure function of its arguments and safe from any thread.

// The report sizes and types the HID connection and its users name
// unqualified; pen_protocol.h holds them all.
using pen_protocol::kFirstServiceReportType;
using pen_protocol::kHidReportSize;
using pen_protocol::kMaxReportPayload;
using pen_protocol::kOutputReportSize;
using pen_protocol::kReportAudio;
using pen_protocol::kReportLinkFailure;
using pen_protocol::kReportLinkSuccess;
using pen_protocol::kReportPayloadOffset;

// Classes of report types; a listener registers for one of them.
enum HidListenerKind : uint32_t {
  kListenerUnclassified = 0,
  kListenerAudio = 1,
  kListenerDeviceEvents = 2,
  kListenerPointerStatus = 3,
  kListenerBroadcast = 4,  // reaches every listener that is not of kind 1
};

// The listener kind that receives reports of `type`.
uint32_t listener_kind_of(uint8_t type);

// A device command, the argument of send_command. Only the low byte of
// `code` goes on the wire.
struct HidCommand {
  uint32_t code = 0;
  uint8_t length = 0;
  uint8_t data[64] = {};
};

// A command with `length` data bytes of which only the first is given
// (the others stay zero), the shape every command in use has.
HidCommand make_hid_command(uint32_t code, uint8_t length, uint8_t first_byte = 0);

// Asks the pen to stream its microphone audio.
HidCommand start_audio_command();
// Asks the pen to stop streaming microphone audio.
HidCommand stop_audio_command();
// Asks for the device information (serial number).
HidCommand device_info_command();

// Output report handed to the HID library's write: report number 0, code,
// length, then the data when the length is 1 to 62, then zeros. A length
// beyond 62 is sent as it is, without data.
void build_output_report(const HidCommand& command, uint8_t (&out)[kOutputReportSize]);

// The connection's own link reports: `type` with no payload.
void make_link_report(uint8_t type, uint8_t (&report)[kHidReportSize]);

// The device event carried by a 64-byte report: kind = type, the payload
// copied into zeroed data. Nothing when the length byte is 63 or more.
std::optional<HIDEventArgs> parse_hid_event(const uint8_t (&report)[kHidReportSize]);
