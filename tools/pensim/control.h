#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace pensim {

// One control line of the simulator (typed or from a script).
struct Control {
  enum class Kind {
    kPlug, kUnplug, kLinkUp, kLinkDown, kBattery, kSignal, kRecordKey, kVoiceKey,
    kButton, kMode, kMotion, kMotionStream, kAudio, kSleep, kStoreFlood, kPageKey, kQuit,
  };
  Kind kind = Kind::kQuit;
  // level, key code, mode, button code, milliseconds, 1 on / 0 off, a
  // keyboard usage (page keys), or a motion stream's duration in milliseconds
  int value = 0;
  std::array<int32_t, 6> motion{};  // orientation 0..2, rate 0..2
  std::string path;                 // audio file
};

// Parses one line; false with a one-line reason in `error` when it is not a
// control line. Blank lines and lines starting with "#" are not controls
// either (with an empty error).
bool parse_control(const std::string& line, Control* out, std::string* error);

const char* control_help();

}  // namespace pensim
