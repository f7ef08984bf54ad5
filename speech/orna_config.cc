#include "speech/orna_config.h"

#include <json/reader.h>
#include <json/value.h>

#include <memory>

#include "device/firmware/package_file.h"
#include "util/compact_json.h"

namespace {

constexpr char kFileMarker[] = "fo|";
// The library the original engine loads for its wake-up; our engine reads
// no library, the key is kept for engines that do.
constexpr char kWakeupLibrary[] = "vrk.dll";

bool wakes_by_keyphrase(const Json::Value& root) {
  const Json::Value& speech = root["speech"];
  if (!speech.isObject()) return false;
  const Json::Value& mode = speech["wakeup_mode"];
  return mode.isString() && mode.asString() == "ivw";
}

void mark_wakeup_files(Json::Value* root) {
  Json::Value& ivw = (*root)["ivw"];
  if (!ivw.isObject()) ivw = Json::Value(Json::objectValue);
  // Looked up without making it: a missing res_path stays missing.
  const Json::Value res_path = ivw.get("res_path", Json::Value());
  if (res_path.isString() && !res_path.asString().empty()) {
    ivw["res_path"] = kFileMarker + res_path.asString();
  }
  ivw["vrk_lib_path"] = kWakeupLibrary;
}

}  // namespace

std::string orna_config_path(const std::string& module_directory) {
  return module_directory + "ORNA/cfg/orna.cfg";
}

std::string read_orna_config(const std::string& path) {
  PackageFile file(path);
  if (!file.is_open() || file.size() > kMaxOrnaConfigBytes) return {};
  std::string text(file.size(), '\0');
  if (!text.empty() && !file.read_exact(&text[0], text.size())) return {};
  return text;
}

std::optional<std::string> orna_parameters(const std::string& config, const std::string& appid) {
  Json::CharReaderBuilder builder;
  // Comments are welcome in the file, and left out of the one-line text.
  builder["collectComments"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string ignored;
  try {
    if (!reader->parse(config.data(), config.data() + config.size(), &root, &ignored) ||
        !root.isObject()) {
      return std::nullopt;
    }
  } catch (const Json::Exception&) {
    return std::nullopt;  // nested deeper than the reader goes
  }
  Json::Value login(Json::objectValue);
  login["appid"] = appid;
  root["login"] = login;
  if (wakes_by_keyphrase(root)) mark_wakeup_files(&root);
  return compact_json_line(root);
}
