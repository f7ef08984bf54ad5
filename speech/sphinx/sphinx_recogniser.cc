#include "speech/sphinx/sphinx_recogniser.h"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>

#include <algorithm>

#include "speech/sphinx/sphinx_library.h"

namespace sphinx {

namespace {

constexpr int kFramesPerSecond = 100;  // PocketSphinx's frame rate
constexpr int kSamplesPerFrame = SphinxRecogniser::kSampleRate / kFramesPerSecond;
// A first utterance longer than this is not decoded again.
constexpr size_t kMaxWarmUpSamples = 30 * SphinxRecogniser::kSampleRate;
// What the decoder is given at a time.
constexpr size_t kPiece = 4 * kSamplesPerFrame;

// Why `model` cannot be used, or empty.
std::string model_problem(const SphinxModel& model) {
  if (!is_folder(model.acoustic_model)) return "no acoustic model folder " + model.acoustic_model;
  if (!is_regular_file(model.language_model)) return "no language model " + model.language_model;
  if (!is_regular_file(model.dictionary)) return "no dictionary " + model.dictionary;
  return {};
}

// Words such as "<s>", "<sil>" or "[NOISE]" mark silence and noise.
bool is_filler(const char* word) { return word[0] == '<' || word[0] == '['; }

uint32_t frame_to_ms(int64_t frame) {
  return frame <= 0 ? 0 : static_cast<uint32_t>(frame * 1000 / kFramesPerSecond);
}

}  // namespace

struct SphinxRecogniser::Decoder {
  cmd_ln_t* config = nullptr;
  ps_decoder_t* ps = nullptr;
  // The cepstral mean as the model set it up. The decoder carries the mean
  // over from stream to stream; each stream starts from this one instead,
  // so what one talk did to it cannot change how the next is heard.
  std::vector<mfcc_t> initial_mean, initial_sum;
  int32 initial_frames = 0;

  ~Decoder() {
    if (ps) ps_free(ps);
    if (config) cmd_ln_free_r(config);
  }
  void keep_initial_mean() {
    const cmn_t* cmn = ps_get_feat(ps)->cmn_struct;
    if (!cmn) return;
    initial_mean.assign(cmn->cmn_mean, cmn->cmn_mean + cmn->veclen);
    initial_sum.assign(cmn->sum, cmn->sum + cmn->veclen);
    initial_frames = cmn->nframe;
  }
  void restore_initial_mean() {
    cmn_t* cmn = ps_get_feat(ps)->cmn_struct;
    if (!cmn || initial_mean.size() != size_t(cmn->veclen)) return;
    std::copy(initial_mean.begin(), initial_mean.end(), cmn->cmn_mean);
    std::copy(initial_sum.begin(), initial_sum.end(), cmn->sum);
    cmn->nframe = initial_frames;
  }
};

SphinxModel SphinxModel::us_english(const std::string& root) {
  return {root + "/en-us", root + "/en-us.lm.bin", root + "/cmudict-en-us.dict"};
}

std::unique_ptr<SphinxRecogniser> SphinxRecogniser::create(const SphinxModel& model,
                                                           std::string* error) {
  const std::string problem = model_problem(model);
  if (!problem.empty()) {
    if (error) *error = problem;
    return nullptr;
  }
  silence_library_log();
  auto decoder = std::make_unique<Decoder>();
  // A voice-activity threshold above the library's 2.0: with 2.0 the first
  // second of a stream, while the noise estimate settles, often counts as
  // speech and yields an empty or garbled utterance. No second (flat
  // lexicon) pass and at most 10000 active HMMs a frame: about two thirds
  // of the processor time, with the same words on our test talks.
  decoder->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acoustic_model.c_str(),
                                "-lm", model.language_model.c_str(), "-dict",
                                model.dictionary.c_str(), "-vad_threshold", "3.0", "-fwdflat",
                                "no", "-maxhmmpf", "10000", nullptr);
  if (decoder->config) decoder->ps = ps_init(decoder->config);
  if (!decoder->ps || ps_start_stream(decoder->ps) < 0 || ps_start_utt(decoder->ps) < 0) {
    if (error) *error = "PocketSphinx cannot load the model in " + model.acoustic_model;
    return nullptr;
  }
  decoder->keep_initial_mean();
  return std::unique_ptr<SphinxRecogniser>(new SphinxRecogniser(std::move(decoder)));
}

SphinxRecogniser::SphinxRecogniser(std::unique_ptr<Decoder> decoder)
    : decoder_(std::move(decoder)) {}

SphinxRecogniser::~SphinxRecogniser() = default;

std::vector<Utterance> SphinxRecogniser::feed(const int16_t* samples, size_t count) {
  std::vector<Utterance> ended;
  // The decoder only ever gets whole pieces, counted from the stream's
  // start: what it makes of the audio depends on where the calls cut it
  // (its normalisation and detector move on per call), and the words must
  // not depend on how the network happened to deliver them.
  size_t done = 0;
  if (!pending_.empty()) {
    done = std::min(kPiece - pending_.size(), count);
    pending_.insert(pending_.end(), samples, samples + done);
    if (pending_.size() < kPiece) return ended;
    decode_piece(pending_.data(), kPiece, &ended);
    pending_.clear();
  }
  for (; count - done >= kPiece; done += kPiece) decode_piece(samples + done, kPiece, &ended);
  pending_.assign(samples + done, samples + count);
  return ended;
}

// Piece by piece, so that an utterance's end is seen close to where it lies
// even when the caller hands over long stretches.
void SphinxRecogniser::decode_piece(const int16_t* samples, size_t n,
                                    std::vector<Utterance>* ended) {
  ps_process_raw(decoder_->ps, samples, n, FALSE, FALSE);
  keep_for_warm_up(samples, n);
  samples_fed_ += n;
  const bool in_speech = ps_get_in_speech(decoder_->ps) != 0;
  if (in_speech && !in_utterance_) {
    in_utterance_ = true;
    // The detector hands the decoder a little audio from before the
    // speech was recognised as such: the utterance's first frame lies
    // that many frames back in the stream.
    const int64_t frames = ps_get_n_frames(decoder_->ps);
    const int64_t fed_frames = static_cast<int64_t>(samples_fed_ / kSamplesPerFrame);
    utterance_origin_frame_ = std::max<int64_t>(0, fed_frames - frames);
  } else if (!in_speech && in_utterance_) {
    if (auto utterance = end_utterance()) ended->push_back(std::move(*utterance));
    start_utterance();
  }
}

std::optional<Utterance> SphinxRecogniser::finish() {
  std::vector<Utterance> ended;
  if (!pending_.empty()) decode_piece(pending_.data(), pending_.size(), &ended);
  pending_.clear();
  std::optional<Utterance> last = end_utterance();
  // The last piece may have ended the utterance itself.
  if (!ended.empty()) last = std::move(ended.front());
  ps_start_stream(decoder_->ps);
  decoder_->restore_initial_mean();
  samples_fed_ = 0;
  warmed_up_ = false;
  warm_up_audio_.clear();
  start_utterance();
  return last;
}

void SphinxRecogniser::keep_for_warm_up(const int16_t* samples, size_t count) {
  if (warmed_up_) return;
  if (warm_up_audio_.size() + count > kMaxWarmUpSamples) {
    warmed_up_ = true;  // too long to decode again
    warm_up_audio_ = {};
    return;
  }
  warm_up_audio_.insert(warm_up_audio_.end(), samples, samples + count);
}

// Decodes the audio kept since `from_sample` once more as one utterance,
// now that the decoder's normalisation has seen it.
void SphinxRecogniser::decode_again(size_t from_sample) {
  if (from_sample < warm_up_audio_.size()) {
    ps_start_utt(decoder_->ps);
    ps_process_raw(decoder_->ps, warm_up_audio_.data() + from_sample,
                   warm_up_audio_.size() - from_sample, FALSE, TRUE);
    ps_end_utt(decoder_->ps);
  }
  warmed_up_ = true;
  warm_up_audio_ = {};
}

void SphinxRecogniser::start_utterance() {
  in_utterance_ = false;
  ps_start_utt(decoder_->ps);
}

std::optional<Utterance> SphinxRecogniser::end_utterance() {
  ps_end_utt(decoder_->ps);
  const bool had_speech = in_utterance_;
  in_utterance_ = false;
  if (had_speech && !warmed_up_) {
    decode_again(static_cast<size_t>(utterance_origin_frame_) * kSamplesPerFrame);
  }
  const char* hyp = ps_get_hyp(decoder_->ps, nullptr);
  if (!had_speech || !hyp || !*hyp) return std::nullopt;
  Utterance utterance;
  utterance.text = hyp;
  // The first and last words (not fillers) give the utterance's extent.
  // Segment frames count the frames the detector let through since the
  // stream began; the utterance's first segment is its first frame.
  int base = -1;
  int first = -1;
  int last = -1;
  for (ps_seg_t* seg = ps_seg_iter(decoder_->ps); seg; seg = ps_seg_next(seg)) {
    int start_frame = 0;
    int end_frame = 0;
    ps_seg_frames(seg, &start_frame, &end_frame);
    if (base < 0) base = start_frame;
    if (is_filler(ps_seg_word(seg))) continue;
    if (first < 0) first = start_frame;
    last = end_frame + 1;
  }
  if (first < 0) first = last = base = 0;
  utterance.start_ms = frame_to_ms(utterance_origin_frame_ + first - base);
  utterance.end_ms = frame_to_ms(utterance_origin_frame_ + last - base);
  return utterance;
}

}  // namespace sphinx
