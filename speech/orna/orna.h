#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The voice-interaction engine as the voice console sees it: an agent that
// takes messages (audio, end of audio, wake up) and raises events (state,
// wake-up, voice activity, results, errors) on a listener. Engines are
// backends behind `Engine`: ours on PocketSphinx (sphinx_engine.h), and a
// scripted one in the tests.
namespace orna {

// Message types.
constexpr int kMsgAudio = 2;     // a block of 16 kHz 16-bit mono audio
constexpr int kMsgAudioEnd = 3;  // no more audio
constexpr int kMsgWakeup = 7;    // wake up

// Event types, and the first arguments that go with them.
constexpr int kEventResult = 1;     // info: JSON naming the result's content id
constexpr int kEventError = 2;      // arg1: error code; info: what went wrong
constexpr int kEventState = 3;      // arg1: one of the states below
constexpr int kEventWakeup = 4;     // info: JSON saying what woke the engine
constexpr int kEventSleep = 5;      // arg1: why it went back to sleep
constexpr int kEventVad = 6;        // arg1: kVadBegin or kVadEnd
constexpr int kEventCmdReturn = 8;  // arg1: result of a message; info: which
constexpr int kEventSetParams = 10;

constexpr int kStateIdle = 1;
constexpr int kStateReady = 2;
constexpr int kStateWorking = 3;

constexpr int kVadBegin = 0;
constexpr int kVadEnd = 2;

// The bytes a message carries. Not thread-safe: one owner at a time.
class Buffer {
 public:
  static constexpr size_t kMaxSize = 1 << 20;
  // A zero-filled buffer of `size` bytes; null for 0 or above kMaxSize.
  static std::unique_ptr<Buffer> alloc(size_t size);
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  explicit Buffer(size_t size) : bytes_(size) {}
  std::vector<uint8_t> bytes_;
};

// One message for an agent; it owns its buffer. Not thread-safe.
class IORNAMessage {
 public:
  static std::unique_ptr<IORNAMessage> create(int type, int arg1, int arg2,
                                              const std::string& params,
                                              std::unique_ptr<Buffer> buffer);
  int type() const { return type_; }
  int arg1() const { return arg1_; }
  int arg2() const { return arg2_; }
  const std::string& params() const { return params_; }
  const Buffer* buffer() const { return buffer_.get(); }

 private:
  IORNAMessage() = default;
  int type_ = 0;
  int arg1_ = 0;
  int arg2_ = 0;
  std::string params_;
  std::unique_ptr<Buffer> buffer_;
};

// Binary data by key, carried by an event. Not thread-safe.
class DataBundle {
 public:
  void put_binary(const std::string& key, std::string bytes);
  // The bytes under `key`, their count in `*length`; null when there are
  // none. Valid while the bundle lives.
  const char* binary(const std::string& key, size_t* length) const;

 private:
  std::map<std::string, std::string> entries_;
};

struct ORNAEvent {
  int type = 0;
  int arg1 = 0;
  std::string info;
  DataBundle data;
};

// Receives an agent's events, on threads of the agent's own. It must not
// destroy the agent that calls it.
class ORNAListener {
 public:
  virtual ~ORNAListener() = default;
  virtual void onEvent(const ORNAEvent& event) = 0;
};

// A running agent. Destroying it ends its threads; no event comes after.
class IORNAAgent {
 public:
  virtual ~IORNAAgent() = default;
  IORNAAgent(const IORNAAgent&) = delete;
  IORNAAgent& operator=(const IORNAAgent&) = delete;
  // Takes what it needs of `message` (the caller destroys it after). Never
  // blocks on recognition; safe from any thread.
  virtual void sendMessage(const IORNAMessage& message) = 0;

 protected:
  IORNAAgent() = default;
};

// Process-wide settings of an engine. Safe from any thread; 0 on success.
class ORNASetting {
 public:
  virtual ~ORNASetting() = default;
  // The engine's folder (with a trailing "/"): relative paths in an
  // agent's parameters are taken from there.
  virtual int setORNADir(const std::string& folder) = 0;
  // Where the engine may keep its log.
  virtual int initLogger(const std::string& folder) = 0;
};

// An engine: its settings and its agents. Safe from any thread.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual ORNASetting& setting() = 0;
  // An agent on `params` (one-line JSON) that raises its events on
  // `listener`, which outlives it; null when the parameters are refused.
  virtual std::unique_ptr<IORNAAgent> createAgent(const std::string& params,
                                                  ORNAListener& listener) = 0;
};

}  // namespace orna
