#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/capture/sound_recorder.h"
#include "events/event_hub.h"
#include "speech/transcription_client.h"
#include "speech/transcription_session.h"
#include "speech/transcription_settings.h"

// The waits of the transcription client; tests shorten them.
struct TranscriptionTimings {
  // The auth-string request: connecting, sending, and each receive.
  std::chrono::milliseconds auth_timeout{10000};
  // Opening the WebSocket, its first frame (the session id), and later
  // each send and the rest of a frame that has begun to arrive.
  std::chrono::milliseconds stream_timeout{10000};
  TranscriptionSession::Timing session;
};

// The transcription client: fetches an auth string for the user from the
// auth-string service, opens a WebSocket session with the transcription
// server and runs it (TranscriptionSession) until close, a failure or the
// server ends it. Its events go to the hub's rtasr_event through a lane of
// its own, one at a time and in order: kind 0 a result, 1 the session
// failed, 2 the auth-string request failed, 3 the auth-string service
// refused.
//
// Thread rules: connect, close and fetch_auth_string from any thread but
// the session's own (the controller's request and event threads). connects
// run one at a time; connect blocks while it talks to the two servers (at
// most the two time-outs) and while an earlier session's threads finish.
// close never waits for a connect: a connect that close overtakes drops
// what it opened and returns -1.
class WebSocketTranscriptionClient final : public TranscriptionClient {
 public:
  // `source` is the pen's audio for this client alone; `hub` outlives the
  // client.
  WebSocketTranscriptionClient(TranscriptionSettings settings,
                               std::unique_ptr<ITovinSoundRecorder> source, EventHub& hub,
                               TranscriptionTimings timings = {});
  // Closes the session and waits for its threads and for a connect in
  // progress.
  ~WebSocketTranscriptionClient() override;

  int connect(const std::string& user_id) override;
  void close() override;
  // The auth string the service gives `user_id`, or empty. The reply is
  // shown on standard output with the auth string hidden.
  std::string fetch_auth_string(const std::string& user_id);

  bool connected() const { return connected_; }

 private:
  // Opens the WebSocket with `auth_string` and starts its session, unless
  // close ran since `generation`; the session is then current.
  int open_session(const std::string& auth_string, uint64_t generation);
  // Joins and drops a session that ended by itself.
  void reap_ended_session();
  void report(int kind, const std::string& text);

  const TranscriptionSettings settings_;
  const std::unique_ptr<ITovinSoundRecorder> source_;
  EventHub& hub_;
  const TranscriptionTimings timings_;

  std::atomic<bool> connected_{false};
  std::atomic<bool> shutting_down_{false};
  std::mutex connect_mutex_;           // one connect at a time
  std::mutex session_mutex_;           // guards session_ and generation_
  std::unique_ptr<TranscriptionSession> session_;
  uint64_t generation_ = 0;            // counts closes
  std::unique_ptr<TaskLane> lane_;     // last: it goes first, while the rest still works
};
