#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "device/pen_protocol.h"

namespace pensim {

// One input report: type, payload length, payload.
using Report = std::array<uint8_t, pen_protocol::kHidReportSize>;
Report make_report(uint8_t type, const std::vector<uint8_t>& payload);

// What the pen and its dongle know about themselves.
struct PenState {
  std::string serial = "ZP2026000001";
  int battery = 80;
  int signal = 50;  // 0 = the pen's radio link is down
  int32_t used = 1024;
  int32_t remain = 7168;
  // Installed image names by component (master main, slave main, master
  // radio, slave radio).
  std::array<std::string, pen_protocol::kFirmwareComponents> versions = {
      "MS_1.0.0.bin", "SS_1.0.0.bin", "MB_1.0.0.bin", "SB_1.0.0.bin"};
  int pointer_mode = pen_protocol::kPointerLaser;
  bool streaming = false;
  bool motion = false;
  // The component the last update start command named, until the
  // simulated update takes it; -1 when none waits.
  int update_requested = -1;
};

// The firmware's answer to one output report (report number, code, length,
// data): the reports it sends back, and the line that records the command.
struct CommandResult {
  std::vector<Report> replies;
  std::string line;  // "cmd CODE DATA..." in decimal
};

CommandResult handle_command(const uint8_t* report, size_t size, PenState* state);

// The status report: battery and signal.
Report status_report(const PenState& state);

// The motion sample report for orientation a and rate b.
Report motion_report(const std::array<int32_t, 3>& a, const std::array<int32_t, 3>& b);

}  // namespace pensim
