#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "audio/encoder/audio_encoder.h"
#include "audio/encoder/gain_control.h"

struct lame_global_struct;

// Writes 16 kHz mono PCM as an MPEG-2 Layer III file with LAME: an ID3v2
// tag, the information frame (Xing, with the seek table of the variable
// bit rate), the audio frames and an ID3v1 tag. PCM is encoded in blocks
// of 2560 samples (160 ms), each optionally levelled by GainControl first;
// the last, partial block of a recording is dropped.
//
// The file is written without a user-space buffer, block by block, so that
// a process killed outright loses no more than LAME still holds (a few
// frames) and the last partial block.
//
// Threads: open, encode and close on one thread at a time; duration,
// writes_to and set_file from any thread.
class LameMp3Encoder : public AudioEncoder {
 public:
  static constexpr size_t kBlockSamples = 2560;
  static constexpr size_t kBlockBytes = kBlockSamples * 2;

  // No file, no encoder.
  LameMp3Encoder();
  // With a gain control of the caller's, not null (tests use one that
  // fails).
  explicit LameMp3Encoder(std::unique_ptr<GainControl> gain);
  // Finishes a recording still open.
  ~LameMp3Encoder() override;

  // Empties or creates the file of the last set_file (see
  // open_recording_file for the files it refuses); a recording still open
  // is finished first.
  int open() override;
  // Does nothing while no recording is open.
  int encode(const void* data, int bytes) override;
  // Finishes the file. 0, or 1 when some of it could not be encoded or
  // written.
  // Does nothing (0) while no recording is open.
  int close() override;
  int duration() override;
  bool writes_to(const std::string& path) override;

 private:
  // The open file, as the file system knows it.
  struct Identity {
    bool open = false;
    dev_t device = 0;
    ino_t inode = 0;
  };

  void encode_block();
  // Frames LAME has produced so far, in milliseconds.
  void publish_duration();
  // At the end of the file, or at `offset` when it is not negative.
  void write(const unsigned char* bytes, long count, long offset = -1);
  void release();
  void remember_identity();

  std::unique_ptr<GainControl> gain_;
  lame_global_struct* lame_ = nullptr;
  int fd_ = -1;
  long tag_end_ = 0;  // where the information frame goes
  bool gain_on_ = false;
  bool encoded_any_ = false;
  bool incomplete_ = false;
  size_t staged_ = 0;  // bytes in staging_
  // Written by the record thread after every call into LAME, so duration
  // never touches the encoder another thread is using.
  std::atomic<int> duration_ms_{0};
  std::mutex identity_mutex_;
  Identity identity_;  // guarded by identity_mutex_
  std::array<unsigned char, 16000> mp3_{};
  std::array<int16_t, kBlockSamples> staging_{};
  std::array<int16_t, kBlockSamples> levelled_{};
};
