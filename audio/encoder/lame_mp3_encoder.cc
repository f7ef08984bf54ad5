#include "audio/encoder/lame_mp3_encoder.h"

#include <lame/lame.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "audio/encoder/recording_file.h"

namespace {

constexpr int kSampleRate = 16000;
constexpr int kSamplesPerMs = kSampleRate / 1000;

// Variable bit rate at LAME's default quality (-V 4): silence and pauses
// take the smallest frames while speech gets the bits it needs, and only
// a variable-rate file carries the information frame with the seek table
// and the exact length that players need. A constant rate would give
// LAME's 24 kbit/s for 16 kHz mono and no information frame at all.
constexpr vbr_mode kBitRateMode = vbr_default;

lame_t create_lame() {
  lame_t lame = lame_init();
  if (lame == nullptr) return nullptr;
  lame_set_in_samplerate(lame, kSampleRate);
  lame_set_num_channels(lame, 1);
  lame_set_VBR(lame, kBitRateMode);
  // LAME makes tags only when it has a field to put in them; "Speech" says
  // what the file holds and gives both an ID3v2 and an ID3v1 tag.
  id3tag_init(lame);
  id3tag_add_v2(lame);
  id3tag_set_genre(lame, "Speech");
  // The tags are written by hand, so the information frame's place (just
  // behind the leading tag) is known.
  lame_set_write_id3tag_automatic(lame, 0);
  if (lame_init_params(lame) < 0) {
    lame_close(lame);
    return nullptr;
  }
  return lame;
}

}  // namespace

LameMp3Encoder::LameMp3Encoder() : LameMp3Encoder(std::make_unique<GainControl>()) {}

LameMp3Encoder::LameMp3Encoder(std::unique_ptr<GainControl> gain) : gain_(std::move(gain)) {}

LameMp3Encoder::~LameMp3Encoder() { close(); }

int LameMp3Encoder::open() {
  close();
  // Nothing of an earlier recording may show as this one's length, even
  // when this one never starts.
  duration_ms_ = 0;
  const FileSettings settings = file_settings();
  if (settings.path.empty() || settings.path.size() > kMaxPath) {
    set_error_text(settings.path.empty() ? "no path" : "path too long");
    return 1;
  }
  lame_ = create_lame();
  if (lame_ == nullptr) {
    set_error_text("the encoder cannot start");
    return 2;
  }
  std::string error;
  fd_ = open_recording_file(settings.path, &error);
  if (fd_ < 0) {
    set_error_text(error);
    release();
    return 1;
  }
  set_error_text({});
  remember_identity();
  gain_on_ = settings.gain_control;
  encoded_any_ = false;
  incomplete_ = false;
  staged_ = 0;
  const size_t tag = lame_get_id3v2_tag(lame_, mp3_.data(), mp3_.size());
  tag_end_ = tag <= mp3_.size() ? static_cast<long>(tag) : 0;
  write(mp3_.data(), tag_end_);
  // A gain control that will not start shows as failing blocks below.
  gain_->start();
  return 0;
}

int LameMp3Encoder::encode(const void* data, int bytes) {
  if (lame_ == nullptr || data == nullptr || bytes <= 0) return 0;
  auto* in = static_cast<const unsigned char*>(data);
  size_t left = static_cast<size_t>(bytes);
  auto* staging = reinterpret_cast<unsigned char*>(staging_.data());
  while (left > 0) {
    const size_t take = std::min(left, kBlockBytes - staged_);
    std::memcpy(staging + staged_, in, take);
    staged_ += take;
    in += take;
    left -= take;
    if (staged_ == kBlockBytes) {
      encode_block();
      staged_ = 0;
    }
  }
  return 0;
}

void LameMp3Encoder::encode_block() {
  const int16_t* pcm = staging_.data();
  if (gain_on_) {
    if (gain_->process(staging_.data(), levelled_.data(), kBlockSamples)) {
      pcm = levelled_.data();
    } else {
      // The block goes into the file as it came: a level step is better
      // than a gap in the recording.
      std::fputs("failed in WebRtcAgc_Process\n", stdout);
      std::fflush(stdout);
    }
  }
  const int count = lame_encode_buffer(lame_, pcm, nullptr, kBlockSamples, mp3_.data(),
                                       static_cast<int>(mp3_.size()));
  if (count < 0) incomplete_ = true;
  write(mp3_.data(), count);
  encoded_any_ = true;
  publish_duration();
}

int LameMp3Encoder::close() {
  if (lame_ == nullptr) return 0;
  // Flushing an encoder that was given nothing would invent frames of
  // padding; a recording shorter than one block keeps no audio at all.
  if (encoded_any_) {
    const int count = lame_encode_flush(lame_, mp3_.data(), static_cast<int>(mp3_.size()));
    if (count < 0) incomplete_ = true;
    write(mp3_.data(), count);
  }
  const size_t tag = lame_get_id3v1_tag(lame_, mp3_.data(), mp3_.size());
  if (tag <= mp3_.size()) write(mp3_.data(), static_cast<long>(tag));
  const size_t info = lame_get_lametag_frame(lame_, mp3_.data(), mp3_.size());
  if (info <= mp3_.size()) write(mp3_.data(), static_cast<long>(info), tag_end_);
  publish_duration();
  release();
  return incomplete_ ? 1 : 0;
}

int LameMp3Encoder::duration() { return duration_ms_.load(); }

bool LameMp3Encoder::writes_to(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return false;
  std::lock_guard<std::mutex> lock(identity_mutex_);
  return identity_.open && identity_.device == st.st_dev && identity_.inode == st.st_ino;
}

void LameMp3Encoder::remember_identity() {
  struct stat st{};
  const bool known = fstat(fd_, &st) == 0;
  std::lock_guard<std::mutex> lock(identity_mutex_);
  identity_ = {known, st.st_dev, st.st_ino};
}

void LameMp3Encoder::publish_duration() {
  duration_ms_ = lame_get_frameNum(lame_) * (lame_get_framesize(lame_) / kSamplesPerMs);
}

void LameMp3Encoder::write(const unsigned char* bytes, long count, long offset) {
  // Straight to the file, unbuffered: whatever happens to the process, the
  // file holds everything encoded up to the last block.
  if (count > 0 && !write_recording_bytes(fd_, bytes, static_cast<size_t>(count), offset)) {
    incomplete_ = true;
  }
}

void LameMp3Encoder::release() {
  {
    std::lock_guard<std::mutex> lock(identity_mutex_);
    identity_ = {};
  }
  if (fd_ >= 0 && ::close(fd_) != 0) incomplete_ = true;
  fd_ = -1;
  if (lame_ != nullptr) lame_close(lame_);
  lame_ = nullptr;
  gain_->stop();
  staged_ = 0;
}
