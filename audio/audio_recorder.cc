/*
 * Runs the recording pipeline. Control calls from any thread take control_ in turn: start opens
 * the encoder and starts the record thread, and stop clears running_, wakes the thread and joins
 * it before it reads the length. The record thread (run, then record_loop) pulls chunks from the
 * source and encodes them, using the enhancer or the left channel for the pen's audio. It also
 * encodes silence for the gaps that GapTracker reports. The atomics carry the state that both
 * sides share, and the factories at the end build the pen and microphone pipelines on an MP3
 * encoder.
 */
#include "audio/audio_recorder.h"

#include <algorithm>
#include <chrono>
#include <iostream>

#include "audio/encoder/lame_mp3_encoder.h"
#include "audio/gap_tracker.h"
#include "audio/pen_conditioning.h"
#include "log/log_line.h"

namespace {

constexpr uint32_t kEnhancerMemoryBytes = 1048576;
constexpr uint32_t kEnhancerMode = 1;
// A 1024-byte pen chunk holds 256 two-channel frames of 4 bytes each.
constexpr int kStereoFrames = AudioRecorder::kChunkBytes / 4;
constexpr int kSamplesPerMs = 16;
// 16 kHz 16-bit audio: two channels from the pen, one from the microphone.
constexpr int kDeviceBytesPerMs = 2 * kSamplesPerMs * 2;
// The microphone gives 16 samples × 2 bytes = 32 bytes per ms; the pen, with two channels, gives
// 64.
constexpr int kMicrophoneBytesPerMs = kSamplesPerMs * 2;

const char* on_off(bool on) { return on ? "on" : "off"; }

}  // namespace

AudioRecorder::AudioRecorder(platform::Env& env, std::unique_ptr<ITovinSoundRecorder> source,
                             std::unique_ptr<AudioEncoder> encoder,
                             AudioRecorderOptions options)
    : env_(env),
      options_(options),
      source_(std::move(source)),
      encoder_(std::move(encoder)),
      enhancer_memory_(new unsigned char[kEnhancerMemoryBytes]()),
      enhancer_input_(kEnhancerFrameSamples * kEnhancerFloatsPerFrame, 0.0f) {
  EnhancerConfig config;
  config.memory = enhancer_memory_.get();
  config.memory_size = kEnhancerMemoryBytes;
  config.mode = kEnhancerMode;
  config.model = options.enhancer_model;
  // A failed create leaves enhancer_result_ off kEnhancerOk, so enhancer_ready turns false and
  // noise suppression falls back to the left channel.
  enhancer_result_ = enhancer_create(&enhancer_, &config);
}

AudioRecorder::~AudioRecorder() {
  // The record thread uses this object's members: end it before they go.
  running_ = false;
  wake();
  stop_thread(kInfinite);
  source_->stop();
}

void AudioRecorder::set_params(const std::string& file_path, bool noise_suppression,
                               bool gain_control) {
  std::lock_guard<std::mutex> control(control_);
  noise_suppression_ = noise_suppression;
  gain_control_ = gain_control;
  file_path_ = file_path;
  encoder_->set_file(file_path, gain_control);
}

std::optional<uint32_t> AudioRecorder::start() {
  std::lock_guard<std::mutex> control(control_);
  // A second start while recording reopens nothing and returns the first start's time.
  if (running_.load()) return start_time_.load();
  // Opened here rather than on the record thread, so that the caller knows
  // at once whether anything records.
  const int opened = encoder_->open();
  if (opened != 0) {
    LogLine(kLogError) << "open_file error:" << opened << " exit(119): " << encoder_->error_text();
    log_not_started("cannot open ");
    return std::nullopt;
  }
  // These are set before the thread starts, because record_loop exits at once if running_ is
  // false, and start_time_ is the gap tracker's origin.
  running_ = true;
  paused_ = false;
  written_whole_ = true;
  pause_start_ = 0;
  start_time_ = env_.now_ms();
  std::cout << "start_record" << std::endl;
  // If no thread can be created, the file opened above is closed again and nothing records.
  if (!start_thread()) {
    running_ = false;
    encoder_->close();
    log_not_started("no record thread for ");
    return std::nullopt;
  }
  LogLine(kLogInfo) << "recording started: " << file_path_ << " (noise suppression "
                    << on_off(noise_suppression_) << ", gain control " << on_off(gain_control_)
                    << ")";
  return start_time_.load();
}

void AudioRecorder::log_not_started(const char* why) {
  LogLine line(kLogError);
  line << "recording not started: ";
  if (file_path_.empty()) {
    line << "no file to record into";
  } else {
    line << why << file_path_;
  }
}

uint32_t AudioRecorder::stop() {
  std::lock_guard<std::mutex> control(control_);
  // A stop with nothing recording returns 0 and logs nothing.
  if (!running_.load()) return 0;
  running_ = false;
  // The wake makes the record thread leave wait_readable or its paused wait at once, so the join
  // below does not wait out a timeout.
  wake();
  std::cout << "stop_record" << std::endl;
  // The length is read once the record thread has closed the file, so it
  // counts the frames the encoder still held and matches the file.
  stop_thread(kInfinite);
  const uint32_t length = duration();
  LogLine(kLogInfo) << "recording stopped: " << length << " ms in " << file_path_;
  // written_whole_ holds the encoder's close result, which run stored just before the join
  // returned.
  if (!written_whole_) {
    LogLine(kLogError) << "recording incomplete: " << file_path_
                       << " could not all be written";
  }
  return length;
}

uint32_t AudioRecorder::pause() {
  std::lock_guard<std::mutex> control(control_);
  // Paused before the source stops, so the record thread does not take the
  // source's silence for a gap to be filled.
  const bool was_paused = paused_.exchange(true);
  source_->stop();
  wake();
  // A second pause moves pause_start_ to now, so resume then reports only the time since the last
  // pause call.
  pause_start_ = env_.now_ms();
  const uint32_t length = duration();
  if (running_ && !was_paused) LogLine(kLogInfo) << "recording paused at " << length << " ms";
  return length;
}

uint32_t AudioRecorder::resume() {
  std::lock_guard<std::mutex> control(control_);
  // Returns 0 and keeps the source stopped unless a running recording is paused.
  if (!running_.load() || !paused_.load() || pause_start_.load() == 0) return 0;
  source_->start();
  // For example, paused at 5000 ms and resumed at 7500 ms gives 2500.
  const uint32_t length = env_.now_ms() - pause_start_.load();
  pause_start_ = 0;
  paused_ = false;
  wake();
  LogLine(kLogInfo) << "recording resumed after a pause of " << length << " ms";
  return length;
}

uint32_t AudioRecorder::duration() { return static_cast<uint32_t>(encoder_->duration()); }

bool AudioRecorder::records_to(const std::string& file_path) {
  // Matches only while recording, whatever file the encoder was last given.
  return running_.load() && encoder_->writes_to(file_path);
}

void AudioRecorder::set_callback(std::function<void(int)> callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = std::move(callback);
}

void AudioRecorder::run() {
  // mono_ holds 512 samples (one 1024-byte chunk), and silence_ holds 2048 zero samples, encoded
  // up to 4096 bytes per call.
  mono_.assign(kChunkBytes / 2, 0);
  raw_.assign(kChunkBytes, 0);
  silence_.assign(2 * kChunkBytes, 0);
  source_->start();
  record_loop();
  mono_ = {};
  raw_ = {};
  silence_ = {};
  source_->stop();
  // The file is closed on the record thread, and the result is kept for stop's log.
  written_whole_ = encoder_->close() == 0;
  running_ = false;
}

void AudioRecorder::record_loop() {
  GapTracker gaps(options_.gap_ms);
  gaps.restart(start_time_.load());
  while (running_.load()) {
    if (paused_.load()) {
      wait_while_paused();
      // The gap clock restarts after a pause, so paused time never becomes silence.
      gaps.restart(env_.now_ms());
      continue;
    }
    // The result is not used, because next_chunk reads in any case and returns 0 when too little
    // is buffered.
    source_->wait_readable(kChunkBytes, std::chrono::milliseconds(options_.wait_ms));
    uint32_t arrived_ms = 0;
    const int bytes = next_chunk(&arrived_ms);
    if (bytes > 0) {
      // Silence for any gap is encoded before the chunk, so the file keeps its order in time.
      encode_silence(gaps.on_audio(env_.now_ms(), arrived_ms));
      encoder_->encode(mono_.data(), bytes);
    } else if (!paused_.load()) {
      // Gaps in the audio become silence, so the file keeps time; a pause
      // that stopped the source meanwhile is no gap.
      encode_silence(gaps.on_nothing(env_.now_ms()));
    }
  }
}

int AudioRecorder::next_chunk(uint32_t* arrived_ms) {
  int got = 0;
  // The pen's stereo goes to raw_ for conditioning, and the microphone's mono goes straight to
  // mono_ to be encoded as it is.
  unsigned char* into = reinterpret_cast<unsigned char*>(
      options_.device_source ? raw_.data() : mono_.data());
  const int still_buffered = source_->read(into, kChunkBytes, &got);
  if (got <= 0) return 0;
  const int bytes_per_ms = options_.device_source ? kDeviceBytesPerMs : kMicrophoneBytesPerMs;
  *arrived_ms = static_cast<uint32_t>((got + std::max(still_buffered, 0)) / bytes_per_ms);
  return options_.device_source ? condition_chunk() : got;
}

int AudioRecorder::condition_chunk() {
  // The flag is read on each chunk, so set_params takes effect from the next chunk.
  if (noise_suppression_.load() && enhancer_ready()) {
    condition_for_enhancer(raw_.data(), kStereoFrames, enhancer_input_.data());
    int16_t count = 0;
    // An enhancer that yields no samples returns 0, so record_loop takes the no-audio branch for
    // this chunk.
    if (enhancer_put_frames(enhancer_, enhancer_input_.data(), kStereoFrames) == kEnhancerOk &&
        enhancer_process(enhancer_, mono_.data(), &count) == kEnhancerOk) {
      return 2 * count;
    }
  }
  // Without noise suppression, or when the enhancer cannot run, the left
  // microphone alone is recorded.
  condition_left_channel(raw_.data(), kStereoFrames, mono_.data());
  // This gives 256 mono samples, which is 512 bytes.
  return 2 * kStereoFrames;
}

void AudioRecorder::encode_silence(uint32_t ms) {
  // For example, 300 ms is 300 × 16 × 2 = 9600 bytes, encoded as 4096, 4096 and 1408. The 64-bit
  // count cannot overflow.
  uint64_t bytes = uint64_t{ms} * kSamplesPerMs * sizeof(int16_t);
  const uint64_t piece = silence_.size() * sizeof(int16_t);
  for (; bytes > 0; bytes -= std::min(bytes, piece)) {
    encoder_->encode(silence_.data(), static_cast<int>(std::min(bytes, piece)));
  }
}

void AudioRecorder::wait_while_paused() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is tested again on each wake, so both a resume and a stop end the wait.
  wake_.wait(lock, [this] { return !paused_.load() || !running_.load(); });
}

void AudioRecorder::wake() {
  { std::lock_guard<std::mutex> lock(mutex_); }
  wake_.notify_all();
  source_->wake_reader();
}

std::unique_ptr<TovinAudioRecoder> create_usb_audio_recorder(platform::Env& env,
                                                             ITovinUSBApi& usb,
                                                             const EnhancerModel& enhancer_model) {
  auto source = create_usb_sound_recorder(usb);
  // A source that cannot be created gives no pipeline, and the same holds for the microphone
  // factory below.
  if (!source) return nullptr;
  AudioRecorderOptions options;
  options.enhancer_model = &enhancer_model;
  return std::make_unique<AudioRecorder>(env, std::move(source),
                                         std::make_unique<LameMp3Encoder>(), options);
}

std::unique_ptr<TovinAudioRecoder> create_audio_recorder(platform::Env& env) {
  auto source = create_sound_recorder(env, 16000, 16, 1);
  if (!source) return nullptr;
  AudioRecorderOptions options;
  // With device_source false, chunks skip conditioning and the enhancer, and are encoded as they
  // come.
  options.device_source = false;
  return std::make_unique<AudioRecorder>(env, std::move(source),
                                         std::make_unique<LameMp3Encoder>(), options);
}
