/*
 * Chooses the enhancer model once, at start-up. The constructor starts from the built-in model and
 * asks named_model_file which path the settings give. It switches to that file's tables only when
 * the path reads and passes read_enhancer_model_file's checks. Either way, the id is then hashed
 * from the tables in use and the outcome is logged.
 */
#include "audio/enhancer_model_choice.h"

#include <algorithm>
#include <cstdio>

#include "audio/enhancer_model_file.h"
#include "log/log_line.h"
#include "log/profile_reader.h"

namespace {

// The file the settings name, or the default beside the executable; or,
// when the setting does not read, no file and the reason.
struct NamedFile {
  std::string path;
  std::string problem;
};

bool has_control_bytes(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

NamedFile named_model_file(const std::string& settings_file, const std::string& program_folder) {
  const std::string value = ProfileSection::read(settings_file, "enhancer").get("model");
  if (value.empty()) {
    // A folder "/opt/svc" gives "/opt/svc/enhancer.zemd", and "/opt/svc/" gives the same with no
    // doubled slash. An empty folder gives "/enhancer.zemd".
    const bool slash = !program_folder.empty() && program_folder.back() == '/';
    return {program_folder + (slash ? "" : "/") + EnhancerModelChoice::kDefaultFileName, ""};
  }
  if (has_control_bytes(value)) return {"", "[enhancer] model holds control characters"};
  // A relative path would depend on wherever the service was started from.
  if (value.front() != '/') {
    return {"", "[enhancer] model " + value + " is not an absolute path"};
  }
  return {value, ""};
}

// FNV-1a over every table in order.
uint32_t tables_hash(const EnhancerModel& model) {
  uint32_t hash = 2166136261u;
  for (int id = 0; id < kModelTableCount; ++id) {
    const ModelTableLayout& layout = kEnhancerModelTables[id];
    const auto* bytes = static_cast<const uint8_t*>(model.table[id]);
    // The table's length in bytes is its element count times the element width. Only the tables
    // are hashed, never a header, so two files that differ only there share an id.
    const size_t size = layout.count * model_element_bytes(layout.element);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  }
  return hash;
}

}  // namespace

std::string enhancer_model_id(const EnhancerModel& model) {
  char text[9];
  // Nine chars hold eight hex digits and the terminator. %08x zero-pads, so a hash of 0x1a2b reads
  // "00001a2b".
  std::snprintf(text, sizeof text, "%08x", tables_hash(model));
  return text;
}

EnhancerModelChoice::EnhancerModelChoice(const std::string& settings_file,
                                         const std::string& program_folder)
    : model_(enhancer_default_model()) {
  const NamedFile named = named_model_file(settings_file, program_folder);
  if (!named.problem.empty()) {
    refusal_ = named.problem;
  } else {
    // The reader assigns storage_ and model_ only on success, so on failure the built-in model
    // from the initialiser stays in use.
    const std::string why = read_enhancer_model_file(named.path, &storage_, &model_);
    if (why.empty()) file_ = named.path;
    else refusal_ = "enhancer model " + named.path + " not used: " + why;
  }
  id_ = enhancer_model_id(model_);
  if (!refusal_.empty()) LogLine(kLogWarning) << refusal_ << "; the built-in model runs";
  LogLine(kLogInfo) << "enhancer model: " << (file_.empty() ? "built-in" : file_)
                    << " (id " << id_ << ")";
}
