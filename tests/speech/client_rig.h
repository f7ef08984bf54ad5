#pragma once
// What the transcription client's tests share: the client on a fake pen
// source, the events it raises, and audio pushed at the pen's pace.
#include <json/value.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "events/event_hub.h"
#include "speech/websocket_transcription_client.h"
#include "tests/audio/recorder_fakes.h"
#include "tests/support/node_script.h"

// The transcription events raised on a hub, in order.
class RtasrEvents {
 public:
  explicit RtasrEvents(EventHub& hub);
  ~RtasrEvents();
  void on(const void*, RtasrEventArgs& args);
  // The first event of `kind` (from the `from`th event on), waiting up to
  // `timeout`.
  std::optional<RtasrEventArgs> wait_for(int kind,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                         size_t from = 0);
  std::vector<RtasrEventArgs> all() const;
  size_t count(int kind) const;

 private:
  EventHub& hub_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RtasrEventArgs> events_;
};

// Pushes 40 ms chunks of stereo audio into a source, each 40 ms: the left
// channel of chunk k starts with kRawTable and then 850 + k (which the
// client turns into 8 k), so a test can tell the frames apart.
class PacedAudio {
 public:
  static const std::vector<int16_t> kRawTable;
  explicit PacedAudio(FakeSource& source);
  ~PacedAudio();
  int chunks_pushed() const { return pushed_; }

 private:
  FakeSource& source_;
  std::atomic<bool> running_{true};
  std::atomic<int> pushed_{0};
  std::thread thread_;
};

// The ws stand-in for both servers (tests/speech/node/ws_stub_server.js)
// and a client on it, with short waits.
struct ClientRig {
  using Adjust = std::function<void(TranscriptionSettings&)>;
  // `adjust` may change the settings that point the client at the stub.
  explicit ClientRig(const Json::Value& stub_options = Json::objectValue,
                     TranscriptionTimings timings = quick_timings(), const Adjust& adjust = nullptr);
  static TranscriptionTimings quick_timings();

  EventHub hub;
  RtasrEvents events{hub};
  NodeScript stub;
  int stub_port = 0;
  int auth_port = 0;
  FakeSource* source = nullptr;
  std::unique_ptr<WebSocketTranscriptionClient> client;
};

// A TCP port on 127.0.0.1 that nothing listens on (it was free a moment ago).
int free_tcp_port();
