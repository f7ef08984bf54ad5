/*
 * Reads each datagram from the service and remembers the file a started recording writes to, so
 * the stop reply can name it again. Anything that is not a JSON object yields "".
 */
#include "tools/zelpractl/recording_notes.h"

#include <json/json.h>

#include <sstream>

#include "clientlink/path_decoding.h"

std::string RecordingNotes::on_message(const std::string& datagram) {
  Json::Value message;
  std::istringstream in(datagram);
  std::string errors;
  if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &message, &errors) ||
      !message.isObject()) {
    return "";
  }
  const std::string req = message["req"].isString() ? message["req"].asString() : "";
  const Json::Value& data = message["data"];
  if (req == "start_recorder" && data.isObject() && data["data_path"].isString()) {
    file_ = decode_client_path(data["data_path"].asString()) + "/audio.mp3";
    return "recording to " + file_;
  }
  // A stop with no start seen yields "". file_ is kept after a stop, so a later stop names the
  // same file. A non-integral length shows as "?".
  if (req == "stop_recorder" && !file_.empty() && data.isObject()) {
    const Json::Value& length = data["recordLength"];
    const std::string ms = length.isIntegral() ? std::to_string(length.asInt64()) : "?";
    if (ms == "0") return "nothing recorded (could the folder be written?)";
    return "recorded " + ms + " ms to " + file_;
  }
  return "";
}
