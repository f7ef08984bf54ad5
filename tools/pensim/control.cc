/*
 * Turns one typed or scripted control line into a Control. The line is split on whitespace, and
 * the first word picks the Kind through a fixed table, except the two-word "link" form.
 * parse_arguments then checks the remaining word count and values for that Kind. Small helpers
 * read bounded decimal integers and fixed word sets into the control's value or motion array. On
 * any rejection parse_control returns false with a one-line reason, blank and "#" lines return
 * false with an empty reason, and control_help gives the matching usage text.
 */
#include "tools/pensim/control.h"

#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

#include "device/pen_protocol.h"
#include "tools/pensim/hid_interfaces.h"

namespace pensim {
namespace {

using namespace pen_protocol;

using Kind = Control::Kind;

// Accepts only a whole decimal number within low..high. "12abc" fails because end stops at 'a',
// "300" fails for the 0..255 battery range, and an empty word fails even though strtol yields 0
// for it.
bool parse_int(const std::string& text, long low, long high, int* out) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

// Words that name a value: "record-key stop" and the like.
bool parse_named(const std::string& word, const std::map<std::string, int>& names, int* out) {
  // Any word outside the table fails, so the words a control accepts are exactly the keys of the
  // map passed in.
  const auto it = names.find(word);
  if (it == names.end()) return false;
  *out = it->second;
  return true;
}

// The six motion components after the control's name.
bool parse_motion(const std::vector<std::string>& words, Control* out) {
  // Reads words 1 through 6, so callers check the word count first and rely on short-circuit
  // evaluation to skip this on shorter lines. Each component is bounded to ±0xFFFFFF, the 24-bit
  // magnitude that motion_report can carry.
  for (int i = 0; i < 6; ++i) {
    int value = 0;
    if (!parse_int(words[i + 1], -0xFFFFFF, 0xFFFFFF, &value)) return false;
    out->motion[i] = value;
  }
  return true;
}

// Each case checks the argument count for the kind already stored in out before reading any value,
// so extra or missing words make the line fail.
bool parse_arguments(const std::vector<std::string>& words, Control* out) {
  const size_t n = words.size();
  switch (out->kind) {
    case Kind::kBattery:
    case Kind::kSignal:
      return n == 2 && parse_int(words[1], 0, 255, &out->value);
    case Kind::kRecordKey:
      return n == 2 && parse_named(words[1],
                                   {{"lost", kRecordKeyLost},
                                    {"stop", kRecordKeyStop},
                                    {"start", kRecordKeyStart}},
                                   &out->value);
    case Kind::kVoiceKey:
      return n == 2 && parse_named(words[1], {{"stop", kVoiceKeyStop}, {"start", kVoiceKeyStart}},
                                   &out->value);
    case Kind::kButton:
      return n == 2 && parse_named(words[1],
                                   {{"release", kButtonRelease},
                                    {"press", kButtonPress},
                                    {"triple", kButtonTriple}},
                                   &out->value);
    case Kind::kMode:
      return n == 2 && parse_named(words[1], {{"laser", kPointerLaser}, {"mouse", kPointerMouse}},
                                   &out->value);
    case Kind::kSleep:
      return n == 2 && parse_int(words[1], 0, 3600000, &out->value);
    case Kind::kStoreFlood:
      return n == 2 && parse_named(words[1], {{"on", 1}, {"off", 0}}, &out->value);
    case Kind::kPageKey:
      return n == 2 && parse_named(words[1], {{"next", kUsagePageDown}, {"previous", kUsagePageUp}},
                                   &out->value);
    case Kind::kAudio:
      // path is written even when the count is wrong, as an empty string.
      out->path = n == 2 ? words[1] : "";
      return n == 2;
    case Kind::kMotion:
      return n == 7 && parse_motion(words, out);
    case Kind::kMotionStream:
      // Eight words: the name, six motion components, then the stream's duration in milliseconds,
      // e.g. "motion-stream 0 0 0 5 5 5 1000".
      return n == 8 && parse_motion(words, out) && parse_int(words[7], 0, 3600000, &out->value);
    // plug, unplug and quit take no arguments. The link kinds never reach here because
    // parse_control handles "link" itself.
    default:
      return n == 1;
  }
}

}  // namespace

bool parse_control(const std::string& line, Control* out, std::string* error) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  error->clear();
  // Blank and comment lines return false with the error cleared, so callers can tell them apart
  // from bad lines.
  if (words.empty() || words[0][0] == '#') return false;

  static const std::map<std::string, Kind> kinds = {
      {"plug", Kind::kPlug},         {"unplug", Kind::kUnplug},
      {"battery", Kind::kBattery},   {"signal", Kind::kSignal},
      {"record-key", Kind::kRecordKey}, {"voice-key", Kind::kVoiceKey},
      {"button", Kind::kButton},     {"mode", Kind::kMode},
      {"motion", Kind::kMotion},     {"motion-stream", Kind::kMotionStream},
      {"audio", Kind::kAudio},
      {"sleep", Kind::kSleep},       {"quit", Kind::kQuit},
      {"store-flood", Kind::kStoreFlood}, {"page-key", Kind::kPageKey},
  };
  // One word maps to two kinds depending on its argument, so "link" cannot go through the name
  // table.
  if (words[0] == "link") {
    if (words.size() == 2 && (words[1] == "up" || words[1] == "down")) {
      out->kind = words[1] == "up" ? Kind::kLinkUp : Kind::kLinkDown;
      return true;
    }
    *error = "usage: link up|down";
    return false;
  }
  const auto it = kinds.find(words[0]);
  if (it == kinds.end()) {
    *error = "unknown command '" + words[0] + "' (type 'help')";
    return false;
  }
  // kind is stored before the arguments are checked, so on failure out may hold a partly filled
  // control.
  out->kind = it->second;
  if (!parse_arguments(words, out)) {
    *error = "bad arguments for '" + words[0] + "' (type 'help')";
    return false;
  }
  return true;
}

const char* control_help() {
  return "plug | unplug | link up | link down | battery N | signal N\n"
         "record-key lost|stop|start | voice-key stop|start\n"
         "button press|release|triple | mode laser|mouse\n"
         "motion A0 A1 A2 B0 B1 B2 | motion-stream A0 A1 A2 B0 B1 B2 MS (every 10 ms for MS)\n"
         "audio FILE.wav | sleep MS | quit\n"
         "store-flood on|off (listings and reads stream frames without end)\n"
         "page-key next|previous (a press and release on the dongle's keyboard)\n";
}

}  // namespace pensim
