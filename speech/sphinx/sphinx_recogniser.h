#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// PocketSphinx, as the rest of the program sees it: a continuous-speech
// recogniser that takes 16 kHz 16-bit mono PCM in pieces of any size and
// hands back each utterance once its end is detected (PocketSphinx's own
// voice-activity detector decides where speech starts and ends).
//
// What it offers:
// - SphinxModel: where an acoustic model, a language model and a
//   pronunciation dictionary live; Debian's US-English model by default.
// - SphinxRecogniser::create: one decoder on a model. Loading takes a
//   fraction of a second and some 40 MB; a decoder serves one stream.
// - feed / finish: the utterances of a stream, with their start and end in
//   the stream.
//
// A recogniser belongs to one thread at a time; different recognisers may
// work on different threads at once. Nothing here throws.
namespace sphinx {

struct SphinxModel {
  std::string acoustic_model;  // folder (PocketSphinx's -hmm)
  std::string language_model;  // n-gram model file (-lm)
  std::string dictionary;      // pronunciation dictionary (-dict)

  // The US-English model of Debian's pocketsphinx-en-us package under
  // `root` (by default where the package puts it).
  static SphinxModel us_english(const std::string& root = "/usr/share/pocketsphinx/model/en-us");
};

struct Utterance {
  std::string text;       // the words, separated by single spaces
  uint32_t start_ms = 0;  // where speech began, from the stream's start
  uint32_t end_ms = 0;    // where it ended
};

class SphinxRecogniser {
 public:
  static constexpr int kSampleRate = 16000;

  // A decoder on `model`, its stream started; null, with the reason in
  // `error`, when the model cannot be loaded.
  static std::unique_ptr<SphinxRecogniser> create(const SphinxModel& model, std::string* error);
  ~SphinxRecogniser();
  SphinxRecogniser(const SphinxRecogniser&) = delete;
  SphinxRecogniser& operator=(const SphinxRecogniser&) = delete;

  // Takes the next `count` samples of the stream; the utterances whose end
  // has been seen (utterances that held no words are left out). The
  // decoder takes the stream in pieces of 40 ms whatever the calls' sizes,
  // so the same audio gives the same utterances however it is cut; the
  // last samples short of a piece wait for the next call or finish().
  std::vector<Utterance> feed(const int16_t* samples, size_t count);
  // Ends the stream: the utterance in progress, if it held words. The
  // recogniser then starts a new stream from time 0.
  std::optional<Utterance> finish();

 private:
  struct Decoder;
  explicit SphinxRecogniser(std::unique_ptr<Decoder> decoder);
  std::optional<Utterance> end_utterance();
  void start_utterance();
  void keep_for_warm_up(const int16_t* samples, size_t count);
  void decode_again(size_t from_sample);
  void decode_piece(const int16_t* samples, size_t n, std::vector<Utterance>* ended);

  std::unique_ptr<Decoder> decoder_;
  std::vector<int16_t> pending_;  // the stream's samples short of a whole piece
  uint64_t samples_fed_ = 0;
  bool in_utterance_ = false;
  int64_t utterance_origin_frame_ = 0;  // the utterance's first frame in the stream
  // Until the stream's first utterance has ended, its audio is kept: the
  // cepstral mean the decoder normalises with starts from the model's
  // guess and only settles over the first utterance, which is decoded a
  // second time once it has.
  bool warmed_up_ = false;
  std::vector<int16_t> warm_up_audio_;  // the stream's samples from its start
};

}  // namespace sphinx
