#pragma once
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/WebSocket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/capture/sound_recorder.h"
#include "log/log_sink.h"
#include "log/rate_limited_line.h"
#include "util/socket_deadlines.h"

// The log lines a transcription server can cause, each kind rate-limited;
// they outlive the sessions, so that reconnecting does not reset them.
struct TranscriptionLogLines {
  RateLimitedLine frames{kLogInfo};    // text frames that are no result
  RateLimitedLine failures{kLogInfo};  // time-outs, exceptions, ends by the server
  RateLimitedLine attempts{kLogInfo};  // each opening, tried again every second
  // The auth replies shown on standard output.
  RateLimitedLine replies{kLogInfo, RateLimitedLine::kDefaultBurst, RateLimitedLine::kDefaultWindow,
                          std::chrono::steady_clock::now,
                          [](const std::string& line) { std::cout << line << std::endl; }};
};

// One open WebSocket session with the transcription server and its two
// threads: the sender streams the pen's audio (the first channel,
// conditioned, 640 samples to a binary frame), the receiver passes each
// final text frame on as a result.
//
// The session reports through `report(kind, text)`: 0 a result, 1 the
// session failed (a send or a receive failed, or the server ended it). It
// says nothing of an end that `end` asked for. Each of its threads calls
// `report` and `ended` from itself; they must not block for long.
//
// Thread rules: start once, from the thread that made the session; end and
// abort from any thread, any number of times; finish, join and the
// destructor never from the session's own threads. end and abort never
// wait on the network: the closing frame is the sender's last work. The
// socket is closed when the session is destroyed, after both threads have
// ended, so no thread ever works on a closed (and perhaps reused)
// descriptor.
class TranscriptionSession {
 public:
  using Report = std::function<void(int kind, const std::string& text)>;

  struct Timing {
    // Without a frame from the server this long the receiver writes the
    // time-out line and waits again; the session goes on.
    std::chrono::milliseconds receive_timeout{30000};
    // How long the sender waits for audio before it looks whether the
    // session is still open.
    std::chrono::milliseconds source_wait{200};
    // A frame that has begun to arrive must be whole within this, however
    // slowly the server trickles it, or the session fails.
    std::chrono::milliseconds frame_timeout{10000};
  };

  // `http` is the session the socket was opened over; `source` outlives
  // the session and is started by the sender and stopped when it ends;
  // `log_lines` and `deadlines` outlive it too.
  TranscriptionSession(std::unique_ptr<Poco::Net::HTTPClientSession> http,
                       std::unique_ptr<Poco::Net::WebSocket> socket, ITovinSoundRecorder& source,
                       Report report, std::function<void()> ended, Timing timing,
                       TranscriptionLogLines& log_lines, SocketDeadlines& deadlines);
  ~TranscriptionSession();
  TranscriptionSession(const TranscriptionSession&) = delete;
  TranscriptionSession& operator=(const TranscriptionSession&) = delete;

  // Starts the sender, then the receiver; false (the session ended) when a
  // thread cannot be started.
  bool start();
  // Ends the session: the receiver stops, the sender sends the closing
  // text frame and shuts its side of the connection down. Calls `ended`
  // once. Returns at once.
  void end();
  // Ends the session and shuts the socket down both ways, cutting short
  // whatever the threads are blocked in. Returns at once.
  void abort();
  // Ends the session and waits for both threads; when they have not ended
  // within `grace` (a server that reads nothing, or trickles a frame), the
  // session is aborted first.
  void finish(std::chrono::milliseconds grace);
  // Waits for both threads.
  void join();
  bool is_open() const { return open_; }

 private:
  // end(); true for the call that ended the session.
  bool end_once();
  // Ends the session and reports kind 1 with `text`, unless it had ended.
  void fail(const std::string& text);
  void send_audio();
  void receive_results();
  enum class Wait { kFrame, kTimeout, kEnded };
  // Waits for the next frame, receive_timeout at most, or for end().
  Wait wait_for_frame();
  // Handles one received frame; false when the session is over.
  bool handle_frame(const char* payload, int length, int flags);
  void send_frame(const void* data, int length, int flags);
  void close_socket();
  // The end of a thread's work, told to finish().
  void thread_done();

  std::unique_ptr<Poco::Net::HTTPClientSession> http_;
  std::unique_ptr<Poco::Net::WebSocket> socket_;
  ITovinSoundRecorder& source_;
  const Report report_;
  const std::function<void()> ended_;
  const Timing timing_;
  TranscriptionLogLines& log_lines_;
  SocketDeadlines& deadlines_;

  // TLS allows one operation at a time on a connection: sends, receives
  // and the look at what is buffered take turns. The receiver waits for
  // data without it.
  std::mutex io_mutex_;
  std::atomic<bool> open_{true};
  // Readable once end() has run: it wakes the receiver's wait, which a TLS
  // socket's shut-down receive side does not.
  const int ended_fd_;
  std::mutex done_mutex_;
  std::condition_variable done_changed_;
  int threads_running_ = 0;  // guarded by done_mutex_
  std::thread sender_;
  std::thread receiver_;
};
