// ALSA capture for the PC's microphone.
#include <alsa/asoundlib.h>

#include <cerrno>

#include "platform/linux/backends.h"

namespace platform {
namespace {

// The 24-bit format packs each sample into three bytes, which matches frame_bytes = bits / 8 *
// channels; any other depth gives UNKNOWN.
snd_pcm_format_t sample_format(int bits) {
  switch (bits) {
    case 8:
      return SND_PCM_FORMAT_U8;
    case 16:
      return SND_PCM_FORMAT_S16_LE;
    case 24:
      return SND_PCM_FORMAT_S24_3LE;
    case 32:
      return SND_PCM_FORMAT_S32_LE;
    default:
      return SND_PCM_FORMAT_UNKNOWN;
  }
}

// Interleaved frames at exactly the format's rate (ALSA resamples where the
// device cannot), one block per period.
int configure(snd_pcm_t* pcm, const SoundFormat& format) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  const int frame_bytes = format.bits / 8 * format.channels;
  // The period is one block expressed in frames: 16-bit stereo is 4 bytes a frame, so 4096-byte
  // blocks make 1024 frames. The integer division drops a partial frame.
  snd_pcm_uframes_t period = format.block_bytes / frame_bytes;
  unsigned periods = SoundFormat::kBlockCount;
  const snd_pcm_format_t sample = sample_format(format.bits);
  if (sample == SND_PCM_FORMAT_UNKNOWN) return -EINVAL;  // ALSA asserts on it
  // Each step runs only when every step before it has succeeded, so the first negative ALSA code
  // is what gets returned.
  int error = snd_pcm_hw_params_any(pcm, hw);
  if (error >= 0) error = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (error >= 0) error = snd_pcm_hw_params_set_format(pcm, hw, sample);
  if (error >= 0) error = snd_pcm_hw_params_set_channels(pcm, hw, format.channels);
  if (error >= 0) error = snd_pcm_hw_params_set_rate(pcm, hw, format.rate, 0);
  // The _near setters may write back a different period size and period count that the device can
  // do.
  if (error >= 0) error = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
  if (error >= 0) error = snd_pcm_hw_params_set_periods_near(pcm, hw, &periods, nullptr);
  if (error >= 0) error = snd_pcm_hw_params(pcm, hw);
  if (error >= 0) error = snd_pcm_prepare(pcm);
  // Started at once: a prepared capture stream never becomes ready to
  // wait on.
  if (error >= 0) error = snd_pcm_start(pcm);
  return error;
}

class AlsaCapture final : public SoundCapture {
 public:
  AlsaCapture(snd_pcm_t* pcm, int frame_bytes) : pcm_(pcm), frame_bytes_(frame_bytes) {}
  ~AlsaCapture() override {
    // Dropping first throws away the captured frames still pending, so closing does not wait for
    // them.
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
  }

  int read(uint8_t* out, int capacity, std::chrono::milliseconds timeout) override {
    // A negative result signals an overrun or a suspend and goes to recover(); 0 means the timeout
    // passed with nothing to read.
    const int ready = snd_pcm_wait(pcm_, static_cast<int>(timeout.count()));
    if (ready < 0) return recover(ready);
    if (ready == 0) return 0;
    // The request is capped at capacity / frame_bytes_ frames, so whole frames never overrun
    // `out`. Because the stream was opened non-blocking, a read can still find nothing and return
    // -EAGAIN.
    const snd_pcm_sframes_t frames = snd_pcm_readi(pcm_, out, capacity / frame_bytes_);
    if (frames == -EAGAIN) return 0;
    if (frames < 0) return recover(static_cast<int>(frames));
    return static_cast<int>(frames) * frame_bytes_;
  }

  std::string error() const override { return error_; }

 private:
  // 0 when `error` was mended, -1 when not.
  int recover(int error) {
    // Overruns and suspends are mended by preparing and starting again; the
    // frames lost meanwhile are simply not there.
    int result = snd_pcm_recover(pcm_, error, 1);
    // After recovery the stream is only prepared; it is started again, since a prepared capture
    // stream never becomes ready to wait on.
    if (result >= 0 && snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) result = snd_pcm_start(pcm_);
    if (result >= 0) return 0;
    // error_ keeps the text of the original failure, not the text of the failed recovery.
    error_ = snd_strerror(error);
    return -1;
  }

  snd_pcm_t* const pcm_;
  const int frame_bytes_;
  std::string error_;
};

}  // namespace

std::unique_ptr<SoundCapture> open_alsa_capture(const std::string& device,
                                                const SoundFormat& format, std::string* error) {
  const int frame_bytes = format.bits / 8 * format.channels;
  // This check rejects a depth under 8 bits, zero channels, and a block smaller than one frame,
  // which would make the period zero frames.
  if (frame_bytes < 1 || format.block_bytes < frame_bytes) {
    *error = "capture format refused: " + std::to_string(format.rate) + " Hz, " +
             std::to_string(format.bits) + " bits, " + std::to_string(format.channels) +
             " channels";
    return nullptr;
  }
  snd_pcm_t* pcm = nullptr;
  // With NONBLOCK, opening a busy device does not wait, and reads do not block; read() does its
  // waiting in snd_pcm_wait with its timeout.
  int result = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (result >= 0) {
    result = configure(pcm, format);
    // Nothing owns the handle yet, so it is closed here.
    if (result < 0) snd_pcm_close(pcm);
  }
  if (result < 0) {
    *error = "cannot open capture device " + device + ": " + snd_strerror(result);
    return nullptr;
  }
  // From here on, AlsaCapture owns the handle and closes it when destroyed.
  return std::make_unique<AlsaCapture>(pcm, frame_bytes);
}

}  // namespace platform
