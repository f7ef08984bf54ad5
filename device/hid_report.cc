#include "device/hid_report.h"

#include <cstring>

uint32_t listener_kind_of(uint8_t type) {
  switch (type) {
    case 17:
      return kListenerAudio;
    case 1: case 2: case 3: case 4: case 5: case 8: case 9: case 10: case 11: case 12:
    case 18: case 20: case 21:
      return kListenerDeviceEvents;
    case 6: case 7: case 16: case 19:
      return kListenerPointerStatus;
    case 250: case 251: case 253: case 254: case 255:
      return kListenerBroadcast;
    default:
      return kListenerUnclassified;
  }
}

HidCommand make_hid_command(uint32_t code, uint8_t length, uint8_t first_byte) {
  HidCommand command;
  command.code = code;
  command.length = length;
  command.data[0] = first_byte;
  return command;
}

HidCommand start_audio_command() { return make_hid_command(8, 1, 2); }

HidCommand stop_audio_command() { return make_hid_command(8, 1, 1); }

HidCommand device_info_command() { return make_hid_command(1, 1, 1); }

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
  if (length > kMaxReportPayload) return std::nullopt;
  HIDEventArgs args;
  args.kind = report[0];
  args.length = length;
  std::memcpy(args.data, report + kReportPayloadOffset, length);
  return args;
}
