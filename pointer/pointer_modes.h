#pragma once
#include <cstdint>
#include <string>

// The pointer modes the client picks from, and what each needs.
namespace pointer_modes {

inline constexpr uint32_t kLaser = 0;
inline constexpr uint32_t kWideSpot = 1;
inline constexpr uint32_t kNarrowSpot = 2;
inline constexpr uint32_t kMagnifier = 3;
inline constexpr uint32_t kAirMouse = 4;
inline constexpr uint32_t kCount = 5;

// The effect programs, beside the service's own executable.
inline constexpr char kSpotProgram[] = "zelpra_spot";
inline constexpr char kMagnifierProgram[] = "zelpra_magnifier";

// The pointer-position kinds of MouseEventArgs.
inline constexpr int32_t kSpotStarted = 0;
inline constexpr int32_t kMotionStarted = 1;
inline constexpr int32_t kEffectEnded = 2;
inline constexpr int32_t kMagnifierStarted = 3;
inline constexpr int32_t kNoPosition = -1;

// Whether `mode` needs the device in mouse mode (all but the laser).
bool needs_mouse_mode(uint32_t mode);
// How many times the device's mode command goes out for `mode`, 100 ms
// apart: twice for the laser and the narrow spotlight, as the pen's own
// software has always sent it, once for the others.
int mode_command_repeats(uint32_t mode);
// Whether the cursor is nudged before `mode`'s effect starts.
bool nudges_cursor(uint32_t mode);
// The file of `mode`'s effect program in `folder` (with its trailing "/");
// empty for the modes that start none.
std::string effect_program(uint32_t mode, const std::string& folder);
// The command line of `mode`'s effect program in `folder`; empty for the
// modes that start none.
std::string effect_command(uint32_t mode, const std::string& folder);
// The pointer-position kind that announces `mode`'s effect; kNoPosition
// for the laser.
int32_t effect_started_kind(uint32_t mode);

}  // namespace pointer_modes
