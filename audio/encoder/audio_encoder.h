#pragma once
#include <mutex>
#include <string>

// Encodes 16 kHz 16-bit mono PCM into a file. One recording at a time:
// open, any number of encode calls, close; then open again for the next.
// open, encode and close run on one thread at a time (the pipeline opens
// before it starts its record thread, which encodes and closes); duration,
// writes_to and set_file may be called from any thread at any time.
class AudioEncoder {
 public:
  // Longest path the encoder accepts (its path buffer holds 255 characters
  // and a terminator).
  static constexpr size_t kMaxPath = 255;

  virtual ~AudioEncoder() = default;
  AudioEncoder(const AudioEncoder&) = delete;
  AudioEncoder& operator=(const AudioEncoder&) = delete;

  // 0 on success; 1 when there is no path, the path is longer than
  // kMaxPath or the file cannot be created; 2 when the encoder fails. The
  // duration reads 0 from the call on, whatever the result; error_text
  // tells why it failed.
  virtual int open() = 0;
  // Any number of bytes (the pipeline hands over at most 5120 at a time).
  // Returns 0.
  virtual int encode(const void* data, int bytes) = 0;
  virtual int close() = 0;
  // Milliseconds encoded so far; after close, the value at close.
  virtual int duration() = 0;
  // True while a recording is open on the file `path` names, by whatever
  // name (the file itself, not its name, is compared). Any thread.
  virtual bool writes_to(const std::string& path) = 0;

  // Why the last open failed. Any thread.
  std::string error_text() const;

  // Takes effect at the next open. Safe from any thread.
  void set_file(const std::string& path, bool gain_control);

 protected:
  AudioEncoder() = default;
  // The path and the flag of one set_file call, read together.
  struct FileSettings {
    std::string path;
    bool gain_control = false;
  };
  FileSettings file_settings() const;
  void set_error_text(const std::string& text);

 private:
  mutable std::mutex settings_mutex_;
  FileSettings settings_;    // guarded by settings_mutex_
  std::string error_text_;   // guarded by settings_mutex_
};
