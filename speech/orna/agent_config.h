#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "speech/orna/command_grammar.h"
#include "speech/sphinx/command_spotter.h"

// What our engine's agent is told by its parameters (the console's
// orna.cfg, rewritten): one JSON object, every key optional.
//
//   "speech": {"wakeup_mode": "ivw",         // "ivw": wait for the keyphrase
//              "command_timeout_ms": 6000,   // after the wake-up, how long to
//                                            // wait for a command to begin
//              "max_command_ms": 4000,       // a command's longest utterance
//              "max_queued_audio_ms": 5120}  // audio waiting for the engine
//   "ivw":    {"keyphrase": "presenter wake up",
//              "threshold": 1e-20,           // keyword-spotting threshold
//              "phone_loop": 1e-15,          // the weight of other speech
//              "res_path": "fo|FILE"}        // or a PocketSphinx keyword list
//   "asr":    {"vad_threshold": 3.0,
//              "commands": {"next_slide": ["next slide", "next page"], ...}}
//   "model":  {"acoustic_model": DIR, "dictionary": FILE}
//
// Relative paths are taken from the engine's folder and may not leave it.
// The parameters are outside input: a value of the wrong type, out of its
// range, or a path with a NUL is refused with the reason. Pure apart from
// nothing; safe from any thread.
namespace orna {

struct AgentConfig {
  sphinx::SpotterSettings spotter;
  std::vector<CommandPhrases> commands;
  bool wake_by_keyphrase = true;
  uint32_t command_timeout_ms = 6000;
  uint32_t max_command_ms = 4000;
  uint32_t max_queued_audio_ms = 5120;  // beyond it the oldest audio is dropped
};

constexpr char kDefaultModelFolder[] = "/usr/share/pocketsphinx/model/en-us";
constexpr size_t kMaxCommands = 64;
constexpr size_t kMaxPhrasesPerCommand = 8;

// The configuration in `params`, relative paths under `engine_folder`
// (ending in "/"); false, with the reason in `error`, when refused.
bool read_agent_config(const std::string& params, const std::string& engine_folder,
                       AgentConfig* config, std::string* error);

}  // namespace orna
