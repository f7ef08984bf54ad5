#include "speech/websocket_transcription_client.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/WebSocket.h>

#include <pthread.h>

#include <csignal>
#include <cstring>
#include <iostream>

#include "clientlink/log_excerpt.h"
#include "speech/net_sessions.h"
#include "speech/transcription_protocol.h"

namespace {

constexpr size_t kMaxAuthReplyBytes = 65536;  // a longer reply is cut there
constexpr int kSessionIdBufferSize = 1024;
constexpr size_t kLaneCapacity = 256;         // events waiting for the controller

// The guard watches a socket from its making to the end of the scope that
// holds this: declared after the sockets, it ends the watch before they
// close, so the guard never shuts down a descriptor that was reused.
class WatchScope {
 public:
  explicit WatchScope(ExchangeGuard& guard) : guard_(guard) {}
  ~WatchScope() { guard_.unwatch(); }
  // Ends the watch; throws when the exchange was cut short meanwhile
  // (abandoned, or past its deadline), since what it read may be partial.
  void end() {
    if (guard_.unwatch()) throw Poco::TimeoutException("the exchange took too long or was abandoned");
  }

 private:
  ExchangeGuard& guard_;
};

ExchangeLimits limits_for(std::chrono::milliseconds timeout, ExchangeGuard& guard,
                          uint64_t since) {
  return {timeout, std::chrono::steady_clock::now() + timeout, guard, since};
}

void set_host(Poco::Net::HTTPRequest& request, const ServerEndpoint& endpoint) {
  request.setHost(endpoint.host, endpoint.port);
}

// The WebSocket request with the three headers the server expects.
Poco::Net::HTTPRequest stream_request(const TranscriptionSettings& settings,
                                      const std::string& auth_string) {
  Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET,
                                 stream_request_path(settings.lang, auth_string),
                                 Poco::Net::HTTPMessage::HTTP_1_1);
  set_host(request, settings.server);
  request.set("Upgrade", "websocket");
  request.set("Connection", "Upgrade");
  request.set("origin", stream_origin(settings.server));
  return request;
}

}  // namespace

WebSocketTranscriptionClient::WebSocketTranscriptionClient(
    TranscriptionSettings settings, std::unique_ptr<ITovinSoundRecorder> source, EventHub& hub,
    TranscriptionTimings timings)
    : settings_(std::move(settings)),
      source_(std::move(source)),
      hub_(hub),
      timings_(timings),
      lane_(hub.make_lane(1, kLaneCapacity)),
      thread_([this] { run(); }) {}

WebSocketTranscriptionClient::~WebSocketTranscriptionClient() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  close();
  thread_.join();
}

void WebSocketTranscriptionClient::report(int kind, const std::string& text) {
  RtasrEventArgs args;
  args.kind = kind;
  args.text = text;
  EventHub::raise_async_on(*lane_, hub_.rtasr_event, args);
}

int WebSocketTranscriptionClient::connect(const std::string& user_id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return -1;
    if (connected_ || opening_ || wanted_user_) return 1;
    wanted_user_ = user_id;
  }
  work_.notify_all();
  return 0;
}

void WebSocketTranscriptionClient::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = false;
    wanted_user_.reset();
    guard_.abandon();
    if (session_) {
      session_->end();
      ending_.push_back(std::move(session_));
    }
  }
  work_.notify_all();
}

void WebSocketTranscriptionClient::run() {
  // A connection cut under a TLS write raises SIGPIPE (OpenSSL writes
  // without MSG_NOSIGNAL), which would end the process: here, and in the
  // session threads started from here, it only fails the write.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || !ending_.empty() || wanted_user_; });
    // A session that ended by itself still has its threads; they finish
    // before a new pair starts on the same source.
    if (session_ && !session_->is_open()) ending_.push_back(std::move(session_));
    if (!ending_.empty()) {
      finish_ending(lock);
      continue;
    }
    if (stopping_) return;
    const std::string user_id = *wanted_user_;
    wanted_user_.reset();
    opening_ = true;
    const uint64_t since = guard_.abandons();
    lock.unlock();
    std::unique_ptr<TranscriptionSession> opened = open_session(user_id, since);
    lock.lock();
    opening_ = false;
    if (!opened) continue;
    // A close since this opening began: the caller no longer wants it.
    if (guard_.abandons() != since) {
      ending_.push_back(std::move(opened));
      continue;
    }
    connected_ = true;
    if (opened->start()) {
      session_ = std::move(opened);
    } else {
      connected_ = false;
      ending_.push_back(std::move(opened));
    }
  }
}

void WebSocketTranscriptionClient::finish_ending(std::unique_lock<std::mutex>& lock) {
  std::vector<std::unique_ptr<TranscriptionSession>> ending;
  ending.swap(ending_);
  lock.unlock();
  for (auto& session : ending) session->finish(timings_.closing_grace);
  ending.clear();
  lock.lock();
}

std::string WebSocketTranscriptionClient::fetch_auth_string(const std::string& user_id) {
  return fetch_auth_string(user_id, guard_.abandons());
}

std::string WebSocketTranscriptionClient::fetch_auth_string(const std::string& user_id,
                                                            uint64_t since) {
  std::string body;
  int status = 0;
  try {
    auto session = open_client_session(settings_.auth,
                                       limits_for(timings_.auth_timeout, guard_, since));
    WatchScope watching(guard_);
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET,
                                   auth_request_path(settings_.app_id, user_id),
                                   Poco::Net::HTTPMessage::HTTP_1_0);
    set_host(request, settings_.auth);
    session->sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::istream& reply = session->receiveResponse(response);
    status = response.getStatus();
    body.assign(kMaxAuthReplyBytes, '\0');
    reply.read(&body[0], static_cast<std::streamsize>(body.size()));
    body.resize(static_cast<size_t>(reply.gcount()));
    watching.end();
  } catch (const Poco::Exception& e) {
    if (guard_.abandons() != since) return {};
    log_lines_.failures.write([&] {
      return "get authString exception:" + std::to_string(e.code()) + " msg: " +
             log_excerpt(e.displayText());
    });
    report(2, "");
    return {};
  }
  log_lines_.replies.write([&] { return shown_auth_reply(body); });
  const AuthReply reply = parse_auth_reply(body);
  // A redirect or an error page is no reply: the service is not there.
  if (status != Poco::Net::HTTPResponse::HTTP_OK || !reply.is_json) {
    log_lines_.failures.write([&] {
      return "get authString: no usable reply (HTTP status " + std::to_string(status) + ")";
    });
    report(2, "");
    return {};
  }
  if (reply.code == 200 && !reply.auth_string.empty()) return reply.auth_string;
  report(3, "");
  return {};
}

std::unique_ptr<TranscriptionSession> WebSocketTranscriptionClient::open_session(
    const std::string& user_id, uint64_t since) {
  const std::string auth_string = fetch_auth_string(user_id, since);
  if (auth_string.empty()) return nullptr;
  log_lines_.attempts.write([] { return "websocket start connect "; });
  try {
    return open_stream(auth_string, since);
  } catch (const Poco::Exception& e) {
    if (guard_.abandons() != since) return nullptr;
    log_lines_.failures.write([&] {
      return "websocket connect exception:" + std::to_string(e.code()) +
             log_excerpt(e.displayText());
    });
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  }
  report(2, "");
  return nullptr;
}

std::unique_ptr<TranscriptionSession> WebSocketTranscriptionClient::open_stream(
    const std::string& auth_string, uint64_t since) {
  auto http = open_client_session(settings_.server,
                                  limits_for(timings_.stream_timeout, guard_, since));
  std::unique_ptr<Poco::Net::WebSocket> socket;
  WatchScope watching(guard_);
  Poco::Net::HTTPRequest request = stream_request(settings_, auth_string);
  Poco::Net::HTTPResponse response;
  socket = std::make_unique<Poco::Net::WebSocket>(*http, request, response);
  socket->setKeepAlive(true);
  socket->setReceiveTimeout(http->getTimeout());
  socket->setSendTimeout(http->getTimeout());
  char session_id[kSessionIdBufferSize] = {};
  int flags = 0;
  // A first frame larger than the buffer throws: no session.
  socket->receiveFrame(session_id, kSessionIdBufferSize, flags);
  watching.end();
  log_lines_.failures.write([&] {
    return "websocket sessionId:" +
           log_excerpt(std::string(session_id, strnlen(session_id, sizeof session_id)));
  });
  return std::make_unique<TranscriptionSession>(
      std::move(http), std::move(socket), *source_,
      [this](int kind, const std::string& text) { report(kind, text); },
      [this] { connected_ = false; }, timings_.session, log_lines_, frame_deadlines_);
}
