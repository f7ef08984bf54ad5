/*
 * Turns the voice console's JSON parameter string into an AgentConfig: defaults first, then four
 * optional sections (speech, ivw, asr, model), each read by a SectionReader that writes only
 * members that are present and valid. All readers share one error string and stop once it is set,
 * so the first refusal is reported and read_agent_config returns false without touching the
 * caller's config. On success the command grammar is built from the final command list.
 */
#include "speech/orna/agent_config.h"

#include <json/reader.h>

#include <memory>
#include <sstream>

namespace orna {

namespace {

// Stripped from the front of a path value before it is checked; a value that is only the marker
// reads as absent.
constexpr char kFileMarker[] = "fo|";  // the console's mark of a file path

// Used when the parameters have no asr.commands; static, so the list is built once and copied on
// each read.
const std::vector<CommandPhrases>& default_commands() {
  static const std::vector<CommandPhrases> commands{
      {"next_slide", {"next slide", "next page"}},
      {"previous_slide", {"previous slide", "go back"}},
      {"start_recording", {"start recording"}},
      {"pause_recording", {"pause recording"}},
      {"resume_recording", {"resume recording"}},
      {"stop_recording", {"stop recording"}},
      {"spotlight", {"spotlight"}},
      {"magnifier", {"magnifier"}},
      {"laser", {"laser", "laser pointer"}},
      {"mouse", {"mouse"}},
  };
  return commands;
}

// Splits on '/' and looks for an exact ".." component, so "a/../b" and ".." are caught while
// "a..b" is not.
bool has_parent_step(const std::string& path) {
  std::istringstream parts(path);
  for (std::string part; std::getline(parts, part, '/');) {
    if (part == "..") return true;
  }
  return false;
}

// Reads the members of one parameter section, keeping the first refusal.
class SectionReader {
 public:
  // An absent or null section leaves section_ null, so every read does nothing; one that is
  // present but not an object is refused.
  SectionReader(const Json::Value& root, const char* name, std::string* error)
      : name_(name), error_(error) {
    const Json::Value& value = root[name];
    if (value.isObject()) section_ = &value;
    else if (!value.isNull()) refuse("is not an object");
  }

  void text(const char* key, std::string* out) {
    const Json::Value* value = member(key);
    if (!value) return;
    if (!value->isString()) return refuse(key, "is not a string");
    *out = value->asString();
  }

  void number(const char* key, double min, double max, double* out) {
    const Json::Value* value = member(key);
    if (!value) return;
    // Both bounds are inclusive; an integer member counts as numeric and is read through asDouble.
    if (!value->isNumeric() || value->asDouble() < min || value->asDouble() > max) {
      return refuse(key, "is not a number in its range");
    }
    *out = value->asDouble();
  }

  void milliseconds(const char* key, uint32_t min, uint32_t max, uint32_t* out) {
    // Starts from the current value, so an absent member leaves *out unchanged; the range check
    // keeps the cast in range, and a fraction is truncated, e.g. 2500.7 becomes 2500.
    double value = *out;
    number(key, min, max, &value);
    *out = static_cast<uint32_t>(value);
  }

  // A file or folder: absolute, or under `folder` without leaving it.
  void path(const char* key, const std::string& folder, std::string* out) {
    std::string value;
    text(key, &value);
    // rfind from position 0 is a prefix test.
    if (value.rfind(kFileMarker, 0) == 0) value.erase(0, sizeof kFileMarker - 1);
    if (value.empty()) return;
    if (value.find('\0') != std::string::npos) return refuse(key, "holds a NUL");
    // A relative path is joined to folder by plain concatenation with no separator added, e.g.
    // "/e/" and "m/en" give "/e/m/en".
    if (value.front() != '/') {
      if (has_parent_step(value)) return refuse(key, "leaves the engine's folder");
      value = folder + value;
    }
    *out = value;
  }

  void commands(const char* key, std::vector<CommandPhrases>* out) {
    const Json::Value* value = member(key);
    if (!value) return;
    // An empty object is refused as well as a non-object.
    if (!value->isObject() || value->empty() || value->size() > kMaxCommands) {
      return refuse(key, "is not an object of 1 to 64 commands");
    }
    std::vector<CommandPhrases> read;
    // Names come back sorted, so commands keep key order, not file order; the defaults are
    // replaced only when every entry passes.
    for (const std::string& name : value->getMemberNames()) {
      CommandPhrases command{name, {}};
      if (!phrases((*value)[name], &command.phrases)) return refuse(key, "has a bad phrase list");
      read.push_back(std::move(command));
    }
    *out = std::move(read);
  }

 private:
  const Json::Value* member(const char* key) {
    // Once any section has refused, all later reads return nothing; an explicit null member counts
    // as absent.
    if (!section_ || !error_->empty()) return nullptr;
    const Json::Value& value = (*section_)[key];
    return value.isNull() ? nullptr : &value;
  }

  static bool phrases(const Json::Value& list, std::vector<std::string>* out) {
    if (!list.isArray() || list.empty() || list.size() > kMaxPhrasesPerCommand) return false;
    for (const Json::Value& phrase : list) {
      if (!phrase.isString() || !is_phrase(phrase.asString())) return false;
      out->push_back(phrase.asString());
    }
    return true;
  }

  // Only the first refusal is kept, in the form "\"ivw\".threshold is not a number in its range".
  void refuse(const char* what) {
    if (error_->empty()) *error_ = std::string("\"") + name_ + "\" " + what;
  }
  void refuse(const char* key, const char* what) {
    if (error_->empty()) *error_ = std::string("\"") + name_ + "\"." + key + " " + what;
  }

  const char* name_;
  std::string* error_;
  const Json::Value* section_ = nullptr;
};

// Parse messages are dropped; only a well-formed top-level object is accepted.
bool parse_object(const std::string& params, Json::Value* root) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string ignored;
  return reader->parse(params.data(), params.data() + params.size(), root, &ignored) &&
         root->isObject();
}

void read_sections(const Json::Value& root, const std::string& folder, AgentConfig* config,
                   std::string* error) {
  SectionReader speech(root, "speech", error);
  // Defaults to "ivw"; any other string turns keyphrase wake-up off.
  std::string mode = "ivw";
  speech.text("wakeup_mode", &mode);
  config->wake_by_keyphrase = mode == "ivw";
  speech.milliseconds("command_timeout_ms", 500, 60000, &config->command_timeout_ms);
  speech.milliseconds("max_command_ms", 500, 30000, &config->max_command_ms);
  speech.milliseconds("max_queued_audio_ms", 400, 600000, &config->max_queued_audio_ms);

  sphinx::SpotterSettings& spotter = config->spotter;
  SectionReader ivw(root, "ivw", error);
  ivw.text("keyphrase", &spotter.keyphrase);
  // The range [1e-300, 1] excludes zero and negative values.
  ivw.number("threshold", 1e-300, 1.0, &spotter.keyphrase_threshold);
  ivw.number("phone_loop", 1e-300, 1.0, &spotter.phone_loop_probability);
  ivw.path("res_path", folder, &spotter.keyword_file);

  SectionReader asr(root, "asr", error);
  asr.number("vad_threshold", 0.5, 30.0, &spotter.vad_threshold);
  asr.commands("commands", &config->commands);

  SectionReader model(root, "model", error);
  model.path("acoustic_model", folder, &spotter.acoustic_model);
  model.path("dictionary", folder, &spotter.dictionary);
}

}  // namespace

bool read_agent_config(const std::string& params, const std::string& engine_folder,
                       AgentConfig* config, std::string* error) {
  Json::Value root;
  if (!parse_object(params, &root)) {
    *error = "the parameters are not a JSON object";
    return false;
  }
  // Defaults go on a local copy, so a failed read leaves *config as it was.
  AgentConfig read;
  read.spotter.keyphrase = "presenter wake up";
  read.spotter.acoustic_model = std::string(kDefaultModelFolder) + "/en-us";
  read.spotter.dictionary = std::string(kDefaultModelFolder) + "/cmudict-en-us.dict";
  read.commands = default_commands();
  // Cleared first, because every reader takes a non-empty error as an earlier refusal.
  error->clear();
  read_sections(root, engine_folder, &read, error);
  if (!error->empty()) return false;
  // The keyphrase has to be a phrase only when no keyword file replaces it.
  if (read.spotter.keyword_file.empty() && !is_phrase(read.spotter.keyphrase)) {
    *error = "\"ivw\".keyphrase is not a phrase of lower-case words";
    return false;
  }
  read.spotter.grammar_jsgf = command_grammar_jsgf(read.commands);
  *config = std::move(read);
  return true;
}

}  // namespace orna
