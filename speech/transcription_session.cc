#include "speech/transcription_session.h"

#include <Poco/Exception.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>
#include <vector>

#include "audio/pen_conditioning.h"
#include "clientlink/log_excerpt.h"
#include "speech/transcription_protocol.h"

namespace {

constexpr int kFrameSamples = 640;                         // 40 ms of mono audio
constexpr int kInputBytes = kFrameSamples * 2 * 2;          // stereo 16-bit from the pen
constexpr int kReceiveBufferSize = 65535;                   // the largest result accepted
constexpr int kOpcodeMask = Poco::Net::WebSocket::FRAME_OP_BITMASK;

// An exception's text may carry the server's words (a handshake's reason,
// for one): it is escaped like anything else from outside.
template <class Exception>
void log_exception(RateLimitedLine& line, const char* what, const Exception& e) {
  line.write([&] {
    return what + std::to_string(e.code()) + " msg: " + log_excerpt(e.displayText());
  });
}

// The whole of one frame is bounded: each read's time-out alone lets a
// server trickle a frame for ever, holding the socket from the sender.
class FrameDeadline {
 public:
  FrameDeadline(SocketDeadlines& deadlines, int fd, std::chrono::milliseconds limit)
      : deadlines_(deadlines),
        token_(deadlines.watch(fd, SocketDeadlines::Clock::now() + limit)) {}
  ~FrameDeadline() { deadlines_.unwatch(token_); }
  FrameDeadline(const FrameDeadline&) = delete;
  FrameDeadline& operator=(const FrameDeadline&) = delete;

 private:
  SocketDeadlines& deadlines_;
  const SocketDeadlines::Token token_;
};

}  // namespace

TranscriptionSession::TranscriptionSession(std::unique_ptr<Poco::Net::HTTPClientSession> http,
                                           std::unique_ptr<Poco::Net::WebSocket> socket,
                                           ITovinSoundRecorder& source, Report report,
                                           std::function<void()> ended, Timing timing,
                                           TranscriptionLogLines& log_lines,
                                           SocketDeadlines& deadlines)
    : http_(std::move(http)),
      socket_(std::move(socket)),
      source_(source),
      report_(std::move(report)),
      ended_(std::move(ended)),
      timing_(timing),
      log_lines_(log_lines),
      deadlines_(deadlines),
      ended_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TranscriptionSession::~TranscriptionSession() {
  abort();
  join();
  if (ended_fd_ >= 0) ::close(ended_fd_);
}

bool TranscriptionSession::start() {
  try {
    {
      std::lock_guard<std::mutex> lock(done_mutex_);
      threads_running_ = 2;
    }
    sender_ = std::thread([this] {
      send_audio();
      thread_done();
    });
    receiver_ = std::thread([this] {
      receive_results();
      thread_done();
    });
    return true;
  } catch (const std::system_error& e) {
    std::cerr << e.what() << std::endl;
    abort();
    if (!sender_.joinable()) thread_done();
    thread_done();
    return false;
  }
}

void TranscriptionSession::thread_done() {
  std::lock_guard<std::mutex> lock(done_mutex_);
  --threads_running_;
  done_changed_.notify_all();
}

void TranscriptionSession::finish(std::chrono::milliseconds grace) {
  end();
  bool done;
  {
    std::unique_lock<std::mutex> lock(done_mutex_);
    done = done_changed_.wait_for(lock, grace, [this] { return threads_running_ <= 0; });
  }
  if (!done) abort();
  join();
}

void TranscriptionSession::abort() {
  end();
  ::shutdown(socket_->impl()->sockfd(), SHUT_RDWR);
}

void TranscriptionSession::join() {
  if (sender_.joinable()) sender_.join();
  if (receiver_.joinable()) receiver_.join();
}

void TranscriptionSession::end() { (void)end_once(); }

bool TranscriptionSession::end_once() {
  if (!open_.exchange(false)) return false;
  ended_();
  source_.wake_reader();
  if (ended_fd_ >= 0) (void)!eventfd_write(ended_fd_, 1);
  return true;
}

// The session is over (and the client no longer connected) before the
// failure is told: whoever hears it may connect again at once. After an
// end() the failure is the end's doing and is not told.
void TranscriptionSession::fail(const std::string& text) {
  if (end_once()) report_(1, text);
}

// The server hears the closing text and then the end of the connection.
void TranscriptionSession::close_socket() {
  try {
    socket_->shutdownReceive();
    send_frame(kEndOfStream, static_cast<int>(std::strlen(kEndOfStream)),
               Poco::Net::WebSocket::FRAME_TEXT);
    socket_->shutdownSend();
  } catch (const Poco::Exception& e) {
    log_exception(log_lines_.failures, "websocket close exception:", e);
    try {
      socket_->shutdown();
    } catch (const Poco::Exception& again) {
      log_exception(log_lines_.failures, "websocket close2 exception:", again);
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  }
}

void TranscriptionSession::send_frame(const void* data, int length, int flags) {
  std::lock_guard<std::mutex> lock(io_mutex_);
  socket_->sendFrame(data, length, flags);
}

void TranscriptionSession::send_audio() {
  std::vector<int16_t> input(kInputBytes / 2);
  std::vector<int16_t> output(kFrameSamples);
  source_.start();
  try {
    while (open_) {
      if (!source_.wait_readable(kInputBytes, timing_.source_wait)) continue;
      int got = 0;
      source_.read(reinterpret_cast<unsigned char*>(input.data()), kInputBytes, &got);
      if (got != kInputBytes) continue;
      condition_left_channel(input.data(), kFrameSamples, output.data());
      send_frame(output.data(), kFrameSamples * 2, Poco::Net::WebSocket::FRAME_BINARY);
    }
  } catch (const Poco::Exception& e) {
    // A send cut short by end() is no failure.
    if (open_) {
      log_exception(log_lines_.failures, "websocket send exception:", e);
      fail("");
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  }
  end();
  source_.stop();
  // The sender is the one that sends: the closing frame is its last work,
  // never that of a thread that asked for the end.
  close_socket();
}

void TranscriptionSession::receive_results() {
  std::vector<char> buffer(kReceiveBufferSize + 1);
  while (open_) {
    try {
      const Wait waited = wait_for_frame();
      if (waited == Wait::kEnded) break;
      if (waited == Wait::kTimeout) {
        log_lines_.failures.write([] { return "websocket receive exception:0 msg: Timeout"; });
        continue;
      }
      int flags = 0;
      int length = 0;
      {
        std::lock_guard<std::mutex> lock(io_mutex_);
        std::fill(buffer.begin(), buffer.end(), '\0');
        const FrameDeadline deadline(deadlines_, socket_->impl()->sockfd(), timing_.frame_timeout);
        length = socket_->receiveFrame(buffer.data(), kReceiveBufferSize, flags);
      }
      if (!handle_frame(buffer.data(), length, flags)) break;
    } catch (const Poco::Exception& e) {
      // A frame too large for the buffer, or one that stops halfway, leaves
      // the stream out of step: the session cannot go on.
      if (open_) {
        log_exception(log_lines_.failures, "websocket receive exception:", e);
        fail(std::string(buffer.data(), strnlen(buffer.data(), kReceiveBufferSize)));
      }
      break;
    } catch (const std::exception& e) {
      std::cerr << e.what() << std::endl;
      break;
    }
  }
  end();
}

TranscriptionSession::Wait TranscriptionSession::wait_for_frame() {
  {
    // What TLS or the WebSocket layer holds already shows on no descriptor.
    std::lock_guard<std::mutex> lock(io_mutex_);
    if (socket_->available() > 0) return Wait::kFrame;
  }
  pollfd watched[2] = {{socket_->impl()->sockfd(), POLLIN, 0}, {ended_fd_, POLLIN, 0}};
  int ready;
  do {
    ready = ::poll(watched, 2, static_cast<int>(timing_.receive_timeout.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) throw Poco::IOException("poll failed", errno);
  if (watched[1].revents != 0 || !open_) return Wait::kEnded;
  if (watched[0].revents != 0) return Wait::kFrame;
  return Wait::kTimeout;
}

bool TranscriptionSession::handle_frame(const char* payload, int length, int flags) {
  const int opcode = flags & kOpcodeMask;
  if ((length == 0 && flags == 0) || opcode == Poco::Net::WebSocket::FRAME_OP_CLOSE) {
    // The server ended the session (it may also just have seen end()).
    if (open_) {
      log_lines_.failures.write([] { return "websocket closed by the server"; });
      fail("");
    }
    return false;
  }
  switch (flags) {
    case Poco::Net::WebSocket::FRAME_OP_TEXT:
      log_lines_.frames.write([] { return "FRAME_OP_TEXT"; });
      break;
    case Poco::Net::WebSocket::FRAME_FLAG_FIN:
      log_lines_.frames.write([] { return "FRAME_FLAG_FIN"; });
      break;
    case Poco::Net::WebSocket::FRAME_TEXT:
      report_(0, with_replacement_characters(std::string(payload, strnlen(payload, length))));
      break;
    case Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_PING:
      // Keeps a server that checks its clients with pings content.
      send_frame(payload, length,
                 Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_PONG);
      break;
    default:
      break;
  }
  return true;
}
