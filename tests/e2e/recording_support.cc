/*
 * Shared helpers for the recording tests: they build the start_recorder data, read numbers from
 * replies, make folders with the client's space encoding, find the frame behind an MP3's ID3v2
 * tag, read the service's log and check a recorder MP3.
 */
#include "tests/e2e/recording_support.h"

#include <sys/stat.h>

#include <algorithm>
#include <thread>

Json::Value record_request(const std::string& data_path, int noise, int gain) {
  Json::Value settings(Json::objectValue);
  settings["compress"] = 0;
  settings["noise"] = noise;
  settings["gain"] = gain;
  settings["autoTran"] = 0;
  Json::Value data(Json::objectValue);
  data["data_path"] = data_path;
  data["folderId"] = "folder-1";
  data["record_settings"] = settings;
  return data;
}

// A missing message gives -1; a message without the key gives 0, since JsonCpp reads a null value
// as zero.
int64_t number(const std::optional<Json::Value>& message, const char* key) {
  return message ? (*message)["data"][key].asInt64() : -1;
}

int64_t rec_time(PenRig& rig) {
  rig.request("rec_time");
  return number(rig.expect("rec_time"), "time");
}

namespace {

std::string encode_spaces(const std::string& text) {
  std::string encoded;
  // Only spaces are encoded: "my talk" becomes "my%20talk".
  for (char c : text) encoded += c == ' ' ? std::string("%20") : std::string(1, c);
  return encoded;
}

}  // namespace

Folder::Folder(const PenRig& rig, const std::string& name)
    : path(rig.home().path() + "/" + name),
      encoded(rig.home().path() + "/" + encode_spaces(name)) {
  mkdir(path.c_str(), 0700);
}

std::string information_tag(const std::string& bytes) {
  if (bytes.size() < 10 || bytes.compare(0, 3, "ID3") != 0) return "";
  // The tag size is synchsafe, seven bits per byte after the 10-byte header: bytes 0,0,2,1 give
  // 2<<7|1 = 257, so the frame starts at 267.
  const size_t tag_end = 10 + ((bytes[6] & 0x7f) << 21 | (bytes[7] & 0x7f) << 14 |
                               (bytes[8] & 0x7f) << 7 | (bytes[9] & 0x7f));
  // The clamp keeps substr from throwing when the size runs past the file; only 200 bytes are
  // searched.
  const std::string frame = bytes.substr(std::min(tag_end, bytes.size()), 200);
  for (const char* tag : {"Xing", "Info"}) {
    if (frame.find(tag) != std::string::npos) return tag;
  }
  return "";
}

std::string service_log(const PenRig& rig) {
  return read_file(rig.home().path() + "/data/zelpra/log/zel_pra_manager.log");
}

std::vector<std::string> log_levels_in_order(const std::string& log,
                                             const std::vector<std::string>& texts) {
  std::vector<std::string> levels;
  size_t from = 0;
  for (const std::string& text : texts) {
    const size_t at = log.find(text, from);
    if (at == std::string::npos) {
      levels.push_back("missing: " + text);
      continue;
    }
    // With no newline before the text, rfind gives npos and the +1 wraps to 0, the start of the
    // log.
    const size_t line = log.rfind('\n', at) + 1;
    const size_t level = log.find("][", line);
    // The level counts only if the first "][" on the line comes before the text; a found text
    // moves the search on, a missing one does not.
    levels.push_back(level < at ? log.substr(level + 2, 3) : "no level: " + text);
    from = at + text.size();
  }
  return levels;
}

void wait(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

void expect_recorder_mp3(const std::string& path, int64_t length_ms) {
  const Mp3Probe probe = probe_mp3(path);
  ASSERT_TRUE(probe.ok) << path;
  EXPECT_EQ(probe.stream.at("codec_name"), "mp3");
  EXPECT_EQ(probe.stream.at("sample_rate"), "16000");
  EXPECT_EQ(probe.stream.at("channels"), "1");
  EXPECT_NEAR(probe.duration_s, length_ms / 1000.0, kFrameSeconds + 0.001);
}
