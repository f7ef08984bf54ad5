#pragma once
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/WebSocket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/capture/sound_recorder.h"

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
// Thread rules: start once, from the thread that made the session; end
// from any thread, any number of times (only the first does anything);
// join and the destructor never from the session's own threads. The
// socket is only shut down by `end`: it is closed when the session is
// destroyed, after both threads have ended, so no thread ever works on a
// closed (and perhaps reused) descriptor.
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
  };

  // `http` is the session the socket was opened over; `source` outlives
  // the session and is started by the sender and stopped when it ends.
  TranscriptionSession(std::unique_ptr<Poco::Net::HTTPClientSession> http,
                       std::unique_ptr<Poco::Net::WebSocket> socket, ITovinSoundRecorder& source,
                       Report report, std::function<void()> ended, Timing timing);
  ~TranscriptionSession();
  TranscriptionSession(const TranscriptionSession&) = delete;
  TranscriptionSession& operator=(const TranscriptionSession&) = delete;

  // Starts the sender, then the receiver; false (the session ended) when a
  // thread cannot be started.
  bool start();
  // Ends the session: stops receiving, sends the closing text frame and
  // shuts the socket down; the threads notice and end. Calls `ended` once.
  void end();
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

  std::unique_ptr<Poco::Net::HTTPClientSession> http_;
  std::unique_ptr<Poco::Net::WebSocket> socket_;
  ITovinSoundRecorder& source_;
  const Report report_;
  const std::function<void()> ended_;
  const Timing timing_;

  // TLS allows one operation at a time on a connection: sends, receives
  // and the look at what is buffered take turns. The receiver waits for
  // data without it.
  std::mutex io_mutex_;
  std::atomic<bool> open_{true};
  // Readable once end() has run: it wakes the receiver's wait, which a TLS
  // socket's shut-down receive side does not.
  const int ended_fd_;
  std::thread sender_;
  std::thread receiver_;
};
