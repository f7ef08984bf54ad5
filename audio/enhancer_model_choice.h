#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "audio/enhancer/enhancer_model.h"

// The model the recording pipeline's enhancer runs, chosen once when the
// service starts:
//
//   [enhancer]
//   model = /home/me/enhancer.zemd   ; an absolute path
//
// in the settings file names a model file; without the key it is
// `enhancer.zemd` in the service executable's folder. A named file that
// cannot be used (missing, not a regular file, a symbolic link, not exactly
// a model's size, a bad header or band map, a table number that is not
// finite) and a setting that does not read (a relative path, control
// characters) leave the model built into the program. The choice is logged:
// at information level the model in use with its id, at warning level why a
// named file was not used.
//
// The object owns the tables the model points into, so it must outlive
// every enhancer that runs it; it can be neither copied nor moved.
// Construction reads the files (main thread, at start-up); the accessors
// are safe from any thread.
class EnhancerModelChoice {
 public:
  static constexpr const char* kDefaultFileName = "enhancer.zemd";

  // `program_folder` is the executable's folder, with or without a
  // trailing "/".
  EnhancerModelChoice(const std::string& settings_file, const std::string& program_folder);
  EnhancerModelChoice(const EnhancerModelChoice&) = delete;
  EnhancerModelChoice& operator=(const EnhancerModelChoice&) = delete;

  const EnhancerModel& model() const { return model_; }
  // The file the model was read from; empty for the built-in model.
  const std::string& file() const { return file_; }
  // Why the settings' or the default file was not used; empty when it was.
  const std::string& refusal() const { return refusal_; }
  // Eight hexadecimal digits that tell two models apart (a hash of the
  // tables, header excluded).
  const std::string& id() const { return id_; }

 private:
  std::vector<uint32_t> storage_;  // the file's bytes; empty for the built-in model
  EnhancerModel model_;
  std::string file_;
  std::string refusal_;
  std::string id_;
};

// The hash behind EnhancerModelChoice::id, of any model. Pure.
std::string enhancer_model_id(const EnhancerModel& model);
