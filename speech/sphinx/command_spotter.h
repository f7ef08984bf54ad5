#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// PocketSphinx as a voice-command listener: it waits for a wake-up
// keyphrase (keyword spotting), then hears one utterance at a time against
// a small grammar of commands. It takes 16 kHz 16-bit mono PCM in pieces of
// any size. Which of the two it listens for is the caller's choice; the
// spotter only reports what it heard.
//
// A spotter belongs to one thread at a time. Nothing here throws.
namespace sphinx {

struct SpotterSettings {
  std::string acoustic_model;   // folder (PocketSphinx's -hmm)
  std::string dictionary;       // pronunciation dictionary (-dict)
  std::string keyphrase;        // spotted when keyword_file is empty
  std::string keyword_file;     // PocketSphinx's keyword list, "phrase /threshold/" a line
  double keyphrase_threshold = 1e-20;  // higher: fewer false wake-ups, more misses
  // How likely the spotter takes other speech to be, against which the
  // keyphrase is weighed: lower, more wake-ups (true and false).
  double phone_loop_probability = 1e-15;
  std::string grammar_jsgf;     // the commands, as a JSGF grammar
  double vad_threshold = 3.0;   // the voice-activity detector's, in dB over the noise
};

struct SpotterEvent {
  enum Kind { kKeyphrase, kSpeechBegan, kSpeechEnded };
  Kind kind;
  std::string words;  // kSpeechEnded: the grammar's words heard, empty when none
};

class CommandSpotter {
 public:
  static constexpr int kSampleRate = 16000;

  // A spotter on `settings`, listening for the keyphrase; null, with the
  // reason in `error`, when the model, the keyphrase or the grammar cannot
  // be loaded (a word missing from the dictionary, for one).
  static std::unique_ptr<CommandSpotter> create(const SpotterSettings& settings,
                                                std::string* error);
  ~CommandSpotter();
  CommandSpotter(const CommandSpotter&) = delete;
  CommandSpotter& operator=(const CommandSpotter&) = delete;

  // What to listen for from now on; an utterance in progress is dropped.
  void listen_for_keyphrase();
  void listen_for_commands();

  // Takes the next `count` samples. Listening for the keyphrase: kKeyphrase
  // once it is heard (the spotter then goes on listening for it; the
  // caller switches). Listening for commands: kSpeechBegan and kSpeechEnded
  // for each utterance, in order.
  std::vector<SpotterEvent> feed(const int16_t* samples, size_t count);
  // Ends the utterance in progress, if any: its kSpeechEnded.
  std::vector<SpotterEvent> finish();

 private:
  struct Decoder;
  explicit CommandSpotter(std::unique_ptr<Decoder> decoder);
  void restart(const char* search);
  bool keyphrase_heard();
  void follow_speech(std::vector<SpotterEvent>* events);
  SpotterEvent end_utterance();

  std::unique_ptr<Decoder> decoder_;
  bool listening_for_commands_ = false;
  bool in_speech_ = false;
};

}  // namespace sphinx
