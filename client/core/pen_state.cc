/*
 * Folds the service's named notifications into a PenState and turns a PenState into the short
 * lines shown to people. apply_notification dispatches on the message name to small appliers, each
 * of which reports whether any field changed so a caller can redraw only then; set_int and
 * set_bool give that report by comparing before writing. summary_of picks one line in a fixed
 * order: a service that is not running, then a running firmware update, then the recording, and
 * only then pen_text for the dongle and pen. Running times go through recorded_ms and clock_text.
 */
#include "client/core/pen_state.h"

#include <json/reader.h>

#include <algorithm>
#include <memory>
#include <cstdio>

namespace {

// Writes only on a difference and returns whether it wrote, so callers can OR several results into
// one "changed".
bool set_int(int& field, int value) {
  if (field == value) return false;
  field = value;
  return true;
}

bool set_bool(bool& field, bool value) {
  if (field == value) return false;
  field = value;
  return true;
}

// The pen is out of reach while its signal reads 0.
bool apply_status(PenState& state, const Json::Value& data) {
  // A missing or non-integer "battery" or "signal" reads as 0, so a malformed status shows an
  // unlinked pen rather than keeping old figures.
  bool changed = false;
  if (state.dongle != PenState::Dongle::kPresent) {
    // Answered without a dongle: zeros say nothing about a pen.
    return set_bool(state.pen_linked, false);
  }
  changed |= set_int(state.battery, data["battery"].isInt() ? data["battery"].asInt() : 0);
  changed |= set_int(state.signal, data["signal"].isInt() ? data["signal"].asInt() : 0);
  // The link follows the signal just stored: signal 3 gives a linked pen, and 0 or an absent field
  // gives an unlinked one.
  changed |= set_bool(state.pen_linked, state.signal > 0);
  return changed;
}

// The sentence of a transcription frame ({"text": ...}, as the local
// server sends it); the frame itself when it is no such object.
std::string caption_text(const Json::Value& data) {
  // Frames longer than kLongest are never parsed and are returned cut to 4096 bytes. For example,
  // {"text":"Next slide"} gives "Next slide", while plain words, or an object without a string
  // "text", come back unchanged.
  const std::string frame = data["result"].isString() ? data["result"].asString() : "";
  Json::Value parsed;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  constexpr size_t kLongest = 4096;
  if (frame.size() <= kLongest &&
      reader->parse(frame.data(), frame.data() + frame.size(), &parsed, &errors) &&
      parsed.isObject() && parsed["text"].isString()) {
    return parsed["text"].asString();
  }
  return frame.substr(0, kLongest);
}

bool apply_dongle(PenState& state, PenState::Dongle dongle) {
  // Also reports a change when only the pen link drops, because the link is what the pen line
  // shows. All pen figures reset, since they described the dongle that is gone.
  const bool changed = state.dongle != dongle || state.pen_linked;
  state.dongle = dongle;
  state.pen_linked = false;
  state.battery = state.signal = 0;
  return changed;
}

}  // namespace

bool apply_notification(PenState& state, const std::string& name, const Json::Value& data) {
  if (name == "hck_dev_arrival") {
    // An arrival keeps the known serial when "sn" is missing or empty. It reports a change only
    // for a new dongle state or a new serial.
    const bool changed = state.dongle != PenState::Dongle::kPresent;
    state.dongle = PenState::Dongle::kPresent;
    const std::string serial = data["sn"].isString() ? data["sn"].asString() : "";
    if (serial.empty() || serial == state.serial) return changed;
    state.serial = serial;
    return true;
  }
  if (name == "hck_dev_remove") return apply_dongle(state, PenState::Dongle::kNone);
  if (name == "hck_dev_init_failure") return apply_dongle(state, PenState::Dongle::kFailed);
  if (name == "hck_dev_status") return apply_status(state, data);
  if (name == "hck_ble_linked") {
    state.dongle = PenState::Dongle::kPresent;
    return set_bool(state.pen_linked, true);
  }
  // Types outside 0 to 4 are ignored and report no change, which keeps pointer_mode within the
  // range pointer_mode_name can index.
  if (name == "hck_laser_switch" && data["type"].isInt()) {
    const int type = data["type"].asInt();
    return type >= 0 && type <= 4 && set_int(state.pointer_mode, type);
  }
  if (name == "start_orna") return set_bool(state.voice_listening, true);
  if (name == "stop_orna") return set_bool(state.voice_listening, false);
  if (name == "rtasr_timeout") return set_bool(state.captions_unavailable, true);
  if (name == "rtasr_result") {
    // Every result reports a change, even a repeated sentence, and any result clears the
    // unavailable flag that a timeout set.
    state.captions_unavailable = false;
    state.last_caption = caption_text(data);
    return true;
  }
  // Names not listed here leave the state untouched.
  return false;
}

std::string clock_text(int64_t ms) {
  // Negative times show as zero. Sub-second parts are truncated: 3723999 ms gives 3723 s and
  // "1:02:03", while 65000 ms gives "01:05".
  const int64_t seconds = ms < 0 ? 0 : ms / 1000;
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

const char* pointer_mode_name(int type) {
  static const char* const kNames[] = {"Laser", "Wide spotlight", "Spotlight", "Magnifier",
                                       "Mouse"};
  // An out-of-range type falls back to the name of type 0.
  return type >= 0 && type <= 4 ? kNames[type] : "Laser";
}

std::string pen_text(const PenState& state) {
  switch (state.dongle) {
    case PenState::Dongle::kFailed: return "The dongle could not be opened";
    case PenState::Dongle::kNone: return "No dongle";
    case PenState::Dongle::kPresent: break;
  }
  if (!state.pen_linked) return "Dongle without pen";
  return "Pen linked, battery " + std::to_string(state.battery) + " %, signal " +
         std::to_string(state.signal);
}

int64_t recorded_ms(const PenState& state, int64_t now_ms) {
  if (state.recording != PenState::Recording::kRunning) return state.length_ms;
  // The running part is counted on the client's clock from since_ms. For example, length 60000,
  // since 1000 and now 6000 give 65000.
  return state.length_ms + (now_ms - state.since_ms);
}

std::string summary_of(const PenState& state, int64_t now_ms) {
  switch (state.service) {
    case PenState::Service::kStarting: return "Starting the service";
    case PenState::Service::kStopping: return "Stopping";
    case PenState::Service::kRestarting:
      // Rounds up so that a partial second still shows. 1500 ms shows as "2 s", 0 as "0 s".
      return "Service stopped; starting it again in " +
             std::to_string((state.restart_in_ms + 999) / 1000) + " s";
    case PenState::Service::kRunning: break;
  }
  if (state.firmware == PenState::Firmware::kRunning) {
    // firmware_step is the last component done; the next is under way.
    return "Updating firmware (step " + std::to_string(std::min(state.firmware_step + 2, 4)) +
           " of 4)";
  }
  switch (state.recording) {
    case PenState::Recording::kRunning: return "Recording " + clock_text(recorded_ms(state, now_ms));
    case PenState::Recording::kPaused: return "Paused at " + clock_text(state.length_ms);
    case PenState::Recording::kStarting: return "Starting to record";
    case PenState::Recording::kStopping: return "Finishing the recording";
    case PenState::Recording::kIdle: break;
  }
  return pen_text(state);
}
