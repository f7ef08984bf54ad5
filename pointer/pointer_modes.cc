/*
 * Answers per-mode questions: whether a mode needs the pen in mouse mode, how often its mode
 * command is sent and whether it nudges the cursor. It also gives each mode's effect program, its
 * command line and the kind of event raised when it starts.
 */
#include "pointer/pointer_modes.h"

namespace pointer_modes {

// Every mode but laser needs mouse mode.
bool needs_mouse_mode(uint32_t mode) { return mode != kLaser; }

int mode_command_repeats(uint32_t mode) { return mode == kLaser || mode == kNarrowSpot ? 2 : 1; }

bool nudges_cursor(uint32_t mode) {
  return mode == kWideSpot || mode == kNarrowSpot || mode == kAirMouse;
}

namespace {

// A path as one argument of a command line: quoted, its quotes escaped.
std::string quoted(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    // Only double quotes are escaped: the path a"b becomes "a\"b".
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string effect_program(uint32_t mode, const std::string& folder) {
  switch (mode) {
    case kWideSpot:
    case kNarrowSpot:
      return folder + kSpotProgram;
    case kMagnifier:
      return folder + kMagnifierProgram;
    default:
      return std::string();
  }
}

std::string effect_command(uint32_t mode, const std::string& folder) {
  const std::string program = effect_program(mode, folder);
  // A mode without an effect program gives an empty command.
  if (program.empty()) return program;
  // The spot program gets 2 for the wide spot and 1 for the narrow one.
  if (mode == kWideSpot) return quoted(program) + " 2";
  if (mode == kNarrowSpot) return quoted(program) + " 1";
  return quoted(program);
}

int32_t effect_started_kind(uint32_t mode) {
  switch (mode) {
    case kWideSpot:
    case kNarrowSpot:
      return kSpotStarted;
    case kMagnifier:
      return kMagnifierStarted;
    case kAirMouse:
      return kMotionStarted;
    default:
      // Modes without an effect report no position kind.
      return kNoPosition;
  }
}

}  // namespace pointer_modes
