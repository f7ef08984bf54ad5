/*
 * Maps report types to listener classes and converts between commands or events and raw 64-byte
 * report buffers. Outgoing commands get their code, length and first data byte from
 * make_hid_command and are then laid out by build_output_report. Incoming reports become events
 * through parse_hid_event, and listener_kind_of picks the class of listener that receives them.
 */
#include "device/hid_report.h"

#include <cstring>

uint32_t listener_kind_of(uint8_t type) {
  using namespace pen_protocol;
  switch (type) {
    case kReportAudio:
      return kListenerAudio;
    case kReportDeviceInfo: case kReportVersion: case kReportRecordKey: case kReportStatus:
    case kReportStorage: case kReportVoiceKey: case kReportRadioLinked:
    case kReportOpaque8: case kReportOpaque9: case kReportOpaque10: case kReportOpaque11:
    case kReportOpaque12: case kReportOpaque18:
      return kListenerDeviceEvents;
    case kReportPointerMode: case kReportMotion: case kReportButton: case kReportOpaque6:
      return kListenerPointerStatus;
    case kReportArrival: case kReportRemoval: case kReportLinkSuccess: case kReportLinkFailure:
    case kReportOpaque255:
      return kListenerBroadcast;
    // Any type not named above, such as 13 or 22, goes to kind 0.
    default:
      return kListenerUnclassified;
  }
}

HidCommand make_hid_command(uint32_t code, uint8_t length, uint8_t first_byte) {
  HidCommand command;
  command.code = code;
  command.length = length;
  // data[0] is set even when length is 0, but build_output_report copies no data then, so it never
  // goes on the wire.
  command.data[0] = first_byte;
  return command;
}

HidCommand start_audio_command() {
  return make_hid_command(pen_protocol::kCmdAudio, 1, pen_protocol::kAudioStart);
}

HidCommand stop_audio_command() {
  return make_hid_command(pen_protocol::kCmdAudio, 1, pen_protocol::kAudioStop);
}

HidCommand device_info_command() {
  return make_hid_command(pen_protocol::kCmdDeviceInfo, 1, pen_protocol::kSerialFollows);
}

void build_output_report(const HidCommand& command, uint8_t (&out)[kOutputReportSize]) {
  // Built as code, length, data in a report-sized buffer whose first 63
  // bytes follow the report number; so at most 61 data bytes leave.
  uint8_t body[kOutputReportSize] = {};
  body[0] = static_cast<uint8_t>(command.code & 0xFF);
  body[1] = command.length;
  if (command.length >= 1 && command.length <= kMaxReportPayload) {
    std::memcpy(body + 2, command.data, command.length);
  }
  out[0] = 0;
  std::memcpy(out + 1, body, kOutputReportSize - 1);
}

void make_link_report(uint8_t type, uint8_t (&report)[kHidReportSize]) {
  std::memset(report, 0, kHidReportSize);
  report[0] = type;
}

std::optional<HIDEventArgs> parse_hid_event(const uint8_t (&report)[kHidReportSize]) {
  const uint8_t length = report[1];
  // This bound keeps the copy inside the report: offset 2 plus at most 62 bytes ends exactly at
  // the 64th byte.
  if (length > kMaxReportPayload) return std::nullopt;
  HIDEventArgs args;
  args.kind = report[0];
  args.length = length;
  std::memcpy(args.data, report + kReportPayloadOffset, length);
  return args;
}
