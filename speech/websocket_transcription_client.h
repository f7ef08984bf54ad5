#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/capture/sound_recorder.h"
#include "events/event_hub.h"
#include "speech/exchange_guard.h"
#include "speech/transcription_client.h"
#include "speech/transcription_session.h"
#include "speech/transcription_settings.h"

// The waits of the transcription client; tests shorten them.
struct TranscriptionTimings {
  // The auth-string request: each connect, send and receive, and the whole
  // exchange however slowly the service answers.
  std::chrono::milliseconds auth_timeout{10000};
  // Opening the WebSocket up to its first frame (the session id): each
  // step and the whole. Later each send and each read of a session (the
  // whole of a frame is session.frame_timeout).
  std::chrono::milliseconds stream_timeout{10000};
  // How long an ending session may take to send its closing frame before
  // its connection is cut.
  std::chrono::milliseconds closing_grace{1000};
  TranscriptionSession::Timing session;
};

// The transcription client: fetches an auth string for the user from the
// auth-string service, opens a WebSocket session with the transcription
// server and runs it (TranscriptionSession) until close, a failure or the
// server ends it. All network work runs on the client's own thread, never
// on a caller's. Its events go to the hub's rtasr_event through a lane of
// its own, one at a time and in order: kind 0 a result, 1 the session
// failed, 2 no session could be had (the auth-string service could not be
// reached or gave no usable reply, or the WebSocket could not be opened),
// 3 the auth-string service refused.
//
// Thread rules: connect, close and fetch_auth_string from any thread but
// the session's own. connect and close return at once; close abandons an
// opening in progress (its connection is cut and nothing is reported).
class WebSocketTranscriptionClient final : public TranscriptionClient {
 public:
  // `source` is the pen's audio for this client alone; `hub` outlives the
  // client.
  WebSocketTranscriptionClient(TranscriptionSettings settings,
                               std::unique_ptr<ITovinSoundRecorder> source, EventHub& hub,
                               TranscriptionTimings timings = {});
  // Closes the session, cuts an opening short and waits for the client's
  // thread: at most the closing grace and a moment.
  ~WebSocketTranscriptionClient() override;

  // 1 when a session runs or is being opened (nothing else happens); 0
  // when the client's thread now opens one; -1 while the client ends.
  int connect(const std::string& user_id) override;
  void close() override;
  // The auth string the service gives `user_id`, or empty (and the event
  // that says why). The reply is shown on standard output with the auth
  // string hidden. Blocks for the exchange: auth_timeout at most. Only
  // while no connect is under way (it shares the client's guard).
  std::string fetch_auth_string(const std::string& user_id);

  // A session runs.
  bool connected() const { return connected_; }

 private:
  void run();
  // Opens a session for `user_id` unless the guard is abandoned since
  // `since`; null (the failure reported) when none was had.
  std::unique_ptr<TranscriptionSession> open_session(const std::string& user_id, uint64_t since);
  std::unique_ptr<TranscriptionSession> open_stream(const std::string& auth_string,
                                                    uint64_t since);
  std::string fetch_auth_string(const std::string& user_id, uint64_t since);
  // Ends the sessions waiting in ending_; with `lock` held on entry and
  // exit, released meanwhile.
  void finish_ending(std::unique_lock<std::mutex>& lock);
  void report(int kind, const std::string& text);

  const TranscriptionSettings settings_;
  const std::unique_ptr<ITovinSoundRecorder> source_;
  EventHub& hub_;
  const TranscriptionTimings timings_;
  TranscriptionLogLines log_lines_;

  std::atomic<bool> connected_{false};
  std::mutex mutex_;
  std::condition_variable work_;
  std::optional<std::string> wanted_user_;  // a connect not yet begun; guarded
  bool opening_ = false;                    // guarded by mutex_
  bool stopping_ = false;                   // guarded by mutex_
  std::unique_ptr<TranscriptionSession> session_;               // guarded by mutex_
  std::vector<std::unique_ptr<TranscriptionSession>> ending_;  // guarded by mutex_
  ExchangeGuard guard_;
  SocketDeadlines frame_deadlines_;  // the sessions' frames
  std::unique_ptr<TaskLane> lane_;
  std::thread thread_;  // last: starts once the rest is made
};
