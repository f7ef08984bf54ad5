/*
 * Wraps a PocketSphinx decoder that has two named searches, one for the keyphrase and one for the
 * JSGF commands, and switches between them through restart, which ends any open utterance and
 * starts a new one. create checks the settings' paths, builds the decoder and both searches, then
 * starts in keyphrase mode. feed pushes audio in pieces of kPiece samples; after each piece it
 * either checks for a keyphrase hypothesis or tracks the voice detector's speech edges, and finish
 * reports an utterance the audio stopped inside.
 */
#include "speech/sphinx/command_spotter.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cstdio>

#include "speech/sphinx/sphinx_library.h"

namespace sphinx {

namespace {

constexpr char kKeyphraseSearch[] = "wakeup";
constexpr char kCommandSearch[] = "commands";
// Four frames of 10 ms: the detector's view of speech is checked this often.
constexpr size_t kPiece = 4 * CommandSpotter::kSampleRate / 100;

std::string number_text(double value) {
  char text[32];
  // %g writes 1e-20 as "1e-20" and 3.0 as "3".
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string settings_problem(const SpotterSettings& s) {
  if (!is_folder(s.acoustic_model)) return "no acoustic model folder " + s.acoustic_model;
  if (!is_regular_file(s.dictionary)) return "no dictionary " + s.dictionary;
  // A keyword file takes precedence over the keyphrase in create, so either one is enough.
  if (s.keyword_file.empty() && s.keyphrase.empty()) return "no wake-up keyphrase";
  if (!s.keyword_file.empty() && !is_regular_file(s.keyword_file)) {
    return "no keyword list " + s.keyword_file;
  }
  if (s.grammar_jsgf.empty()) return "no command grammar";
  return {};
}

}  // namespace

struct CommandSpotter::Decoder {
  cmd_ln_t* config = nullptr;
  ps_decoder_t* ps = nullptr;
  bool in_utterance = false;
  // The decoder is freed before the configuration it was made from.
  ~Decoder() {
    if (ps) ps_free(ps);
    if (config) cmd_ln_free_r(config);
  }
};

std::unique_ptr<CommandSpotter> CommandSpotter::create(const SpotterSettings& settings,
                                                       std::string* error) {
  // The lambda returns nullptr, which converts to the empty unique_ptr that create returns.
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return nullptr;
  };
  const std::string problem = settings_problem(settings);
  if (!problem.empty()) return fail(problem);
  silence_library_log();
  // Held in a unique_ptr from here, so every early return frees whatever part of the decoder was
  // already made.
  auto decoder = std::make_unique<Decoder>();
  const std::string threshold = number_text(settings.keyphrase_threshold);
  const std::string phone_loop = number_text(settings.phone_loop_probability);
  const std::string vad = number_text(settings.vad_threshold);
  decoder->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", settings.acoustic_model.c_str(),
                                "-dict", settings.dictionary.c_str(), "-kws_threshold",
                                threshold.c_str(), "-kws_plp", phone_loop.c_str(),
                                "-vad_threshold", vad.c_str(), nullptr);
  // A failed configuration leaves ps null and so falls into the same failure as a model that will
  // not load.
  if (decoder->config) decoder->ps = ps_init(decoder->config);
  if (!decoder->ps) return fail("PocketSphinx cannot load the model in " + settings.acoustic_model);
  const int keyphrase =
      settings.keyword_file.empty()
          ? ps_set_keyphrase(decoder->ps, kKeyphraseSearch, settings.keyphrase.c_str())
          : ps_set_kws(decoder->ps, kKeyphraseSearch, settings.keyword_file.c_str());
  if (keyphrase < 0) return fail("the wake-up keyphrase has a word the dictionary lacks");
  if (ps_set_jsgf_string(decoder->ps, kCommandSearch, settings.grammar_jsgf.c_str()) < 0) {
    return fail("the command grammar does not load (a word the dictionary lacks?)");
  }
  std::unique_ptr<CommandSpotter> spotter(new CommandSpotter(std::move(decoder)));
  spotter->listen_for_keyphrase();
  return spotter;
}

CommandSpotter::CommandSpotter(std::unique_ptr<Decoder> decoder) : decoder_(std::move(decoder)) {}

CommandSpotter::~CommandSpotter() = default;

void CommandSpotter::listen_for_keyphrase() {
  listening_for_commands_ = false;
  restart(kKeyphraseSearch);
}

void CommandSpotter::listen_for_commands() {
  listening_for_commands_ = true;
  restart(kCommandSearch);
}

void CommandSpotter::restart(const char* search) {
  if (decoder_->in_utterance) ps_end_utt(decoder_->ps);
  ps_set_search(decoder_->ps, search);
  // A failed start leaves in_utterance false, and feed then ignores all audio until the next
  // restart.
  decoder_->in_utterance = ps_start_utt(decoder_->ps) >= 0;
  in_speech_ = false;
}

std::vector<SpotterEvent> CommandSpotter::feed(const int16_t* samples, size_t count) {
  std::vector<SpotterEvent> events;
  if (!decoder_->in_utterance) return events;
  // Each pass takes at most 640 samples (4 × 16000 / 100), so 1000 samples are processed as 640
  // and then 360.
  for (size_t done = 0; done < count;) {
    const size_t n = std::min(kPiece, count - done);
    // The search stays on and the piece is not a whole utterance, so the decoder keeps its state
    // across pieces.
    ps_process_raw(decoder_->ps, samples + done, n, FALSE, FALSE);
    done += n;
    if (listening_for_commands_) {
      follow_speech(&events);
    } else if (keyphrase_heard()) {
      events.push_back({SpotterEvent::kKeyphrase, {}});
      restart(kKeyphraseSearch);  // forgets the detection
    }
  }
  return events;
}

std::vector<SpotterEvent> CommandSpotter::finish() {
  std::vector<SpotterEvent> events;
  // Keyphrase mode has no utterance to report, so finish adds nothing there.
  if (listening_for_commands_ && in_speech_) events.push_back(end_utterance());
  return events;
}

bool CommandSpotter::keyphrase_heard() {
  const char* hyp = ps_get_hyp(decoder_->ps, nullptr);
  // A non-empty hypothesis from the keyword search means the keyphrase was spotted.
  return hyp && *hyp;
}

void CommandSpotter::follow_speech(std::vector<SpotterEvent>* events) {
  const bool in_speech = ps_get_in_speech(decoder_->ps) != 0;
  // Only edges produce events: staying in speech or staying in silence adds nothing.
  if (in_speech && !in_speech_) {
    in_speech_ = true;
    events->push_back({SpotterEvent::kSpeechBegan, {}});
  } else if (!in_speech && in_speech_) {
    events->push_back(end_utterance());
  }
}

SpotterEvent CommandSpotter::end_utterance() {
  ps_end_utt(decoder_->ps);
  const char* hyp = ps_get_hyp(decoder_->ps, nullptr);
  SpotterEvent ended{SpotterEvent::kSpeechEnded, hyp ? hyp : ""};
  // The next utterance starts at once, so feeding can go on without a restart.
  decoder_->in_utterance = ps_start_utt(decoder_->ps) >= 0;
  in_speech_ = false;
  return ended;
}

}  // namespace sphinx
