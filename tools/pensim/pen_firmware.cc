/*
 * Builds input reports and answers the service's commands the way the simulated pen would.
 * handle_command decodes an output report into a code and its data, records it as a text line, and
 * passes it to answer. answer updates PenState and returns zero or one reply. Apart from status,
 * queries get no reply while signal is 0.
 */
#include "tools/pensim/pen_firmware.h"

#include <algorithm>
#include <cstdlib>

namespace pensim {

using namespace pen_protocol;

Report make_report(uint8_t type, const std::vector<uint8_t>& payload) {
  Report report{};
  // Payloads longer than kMaxReportPayload are cut, and Report{} zero-fills the unused bytes.
  const size_t n = std::min<size_t>(payload.size(), kMaxReportPayload);
  report[0] = type;
  report[1] = static_cast<uint8_t>(n);
  std::copy_n(payload.begin(), n, report.begin() + kReportPayloadOffset);
  return report;
}

Report status_report(const PenState& state) {
  return make_report(kReportStatus,
                     {static_cast<uint8_t>(state.battery), static_cast<uint8_t>(state.signal)});
}

namespace {

std::vector<uint8_t> text_payload(uint8_t first, const std::string& text) {
  // The payload is the first byte followed by the text's bytes, with no terminator.
  std::vector<uint8_t> payload(1 + text.size());
  payload[0] = first;
  std::copy(text.begin(), text.end(), payload.begin() + 1);
  return payload;
}

void put_le32(std::vector<uint8_t>* out, size_t at, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  // Stored least significant byte first, so 1024 becomes 00 04 00 00.
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<Report> answer(uint8_t code, const std::vector<uint8_t>& data, PenState* state) {
  // A command with no data reads as argument 0.
  const uint8_t arg = data.empty() ? 0 : data[0];
  const bool linked = state->signal > 0;
  switch (code) {
    case kCmdDeviceInfo:
      if (linked) {
        return {make_report(kReportDeviceInfo, text_payload(kSerialFollows, state->serial))};
      }
      break;
    case kCmdVersion:
      if (linked && arg < kFirmwareComponents) {
        return {make_report(kReportVersion, text_payload(arg, state->versions[arg]))};
      }
      break;
    case kCmdStatus:
      return {status_report(*state)};
    case kCmdStorage:
      if (linked) {
        // used goes in bytes 0..3 and remain in bytes 8..11; bytes 4..7 stay zero.
        std::vector<uint8_t> payload(12, 0);
        put_le32(&payload, 0, state->used);
        put_le32(&payload, 8, state->remain);
        return {make_report(kReportStorage, payload)};
      }
      break;
    case kCmdPointerMode:
      // Any value other than mouse selects laser.
      state->pointer_mode = arg == kPointerMouse ? kPointerMouse : kPointerLaser;
      break;
    case kCmdPointerModeQuery:
      if (linked) {
        return {make_report(kReportPointerMode, {static_cast<uint8_t>(state->pointer_mode)})};
      }
      break;
    case kCmdAudio:
      // Any other argument leaves streaming as it was.
      if (arg == kAudioStart) state->streaming = true;
      if (arg == kAudioStop) state->streaming = false;
      break;
    case kCmdFirmwareStart:
      // The update information command before it needs no action of its own.
      if (arg < kFirmwareComponents) state->update_requested = arg;
      break;
    case kCmdMotion:
      // Only argument 1 turns motion on; any other value turns it off.
      state->motion = arg == 1;
      break;
    default:
      break;
  }
  return {};
}

}  // namespace

CommandResult handle_command(const uint8_t* report, size_t size, PenState* state) {
  CommandResult result;
  // A report too short to hold the report number, code and length gives no line and no reply.
  if (size < 3) return result;
  const uint8_t code = report[1];
  // The length byte is clamped to the bytes actually present: size 8 with a length of 200 gives 5
  // data bytes.
  const size_t length = std::min<size_t>(report[2], size - 3);
  const std::vector<uint8_t> data(report + 3, report + 3 + length);
  result.line = "cmd " + std::to_string(code);
  for (uint8_t byte : data) result.line += " " + std::to_string(byte);
  result.replies = answer(code, data, state);
  return result;
}

Report motion_report(const std::array<int32_t, 3>& a, const std::array<int32_t, 3>& b) {
  std::vector<uint8_t> payload(24, 0);
  const int32_t values[6] = {a[0], a[1], a[2], b[0], b[1], b[2]};
  for (int i = 0; i < 6; ++i) {
    // Six sign bytes come first (1 for negative), then six 24-bit big-endian magnitudes clamped at
    // 0xFFFFFF. For example, -300 gives sign 1 and the bytes 00 01 2C.
    payload[i] = values[i] < 0 ? 1 : 0;
    const auto magnitude =
        static_cast<uint32_t>(std::min<int64_t>(std::llabs(values[i]), 0xFFFFFF));
    payload[6 + i * 3] = static_cast<uint8_t>(magnitude >> 16);
    payload[7 + i * 3] = static_cast<uint8_t>(magnitude >> 8);
    payload[8 + i * 3] = static_cast<uint8_t>(magnitude);
  }
  return make_report(kReportMotion, payload);
}

}  // namespace pensim
