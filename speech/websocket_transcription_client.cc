#include "speech/websocket_transcription_client.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/WebSocket.h>

#include <cstring>
#include <iostream>

#include "clientlink/log_excerpt.h"
#include "log/log_line.h"
#include "speech/net_sessions.h"
#include "speech/transcription_protocol.h"

namespace {

constexpr size_t kMaxAuthReplyBytes = 65536;  // a longer reply is cut there
constexpr int kSessionIdBufferSize = 1024;
constexpr size_t kLaneCapacity = 256;         // events waiting for the controller

Poco::Timespan as_timespan(std::chrono::milliseconds ms) {
  return Poco::Timespan(static_cast<long>(ms.count() / 1000),
                        static_cast<long>(ms.count() % 1000) * 1000);
}

// The body of the auth-string reply, at most kMaxAuthReplyBytes of it.
std::string read_auth_reply(const ServerEndpoint& endpoint, const std::string& path,
                            std::chrono::milliseconds timeout) {
  auto session = make_client_session(endpoint, timeout);
  Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path,
                                 Poco::Net::HTTPMessage::HTTP_1_0);
  session->sendRequest(request);
  Poco::Net::HTTPResponse response;
  std::istream& body = session->receiveResponse(response);
  std::string text(kMaxAuthReplyBytes, '\0');
  body.read(&text[0], static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(body.gcount()));
  return text;
}

// The WebSocket request with the three headers the server expects.
Poco::Net::HTTPRequest stream_request(const TranscriptionSettings& settings,
                                      const std::string& auth_string) {
  Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET,
                                 stream_request_path(settings.lang, auth_string),
                                 Poco::Net::HTTPMessage::HTTP_1_1);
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
      lane_(hub.make_lane(1, kLaneCapacity)) {}

WebSocketTranscriptionClient::~WebSocketTranscriptionClient() {
  shutting_down_ = true;
  close();
  std::lock_guard<std::mutex> wait_for_connect(connect_mutex_);
  reap_ended_session();
}

void WebSocketTranscriptionClient::report(int kind, const std::string& text) {
  RtasrEventArgs args;
  args.kind = kind;
  args.text = text;
  EventHub::raise_async_on(*lane_, hub_.rtasr_event, args);
}

std::string WebSocketTranscriptionClient::fetch_auth_string(const std::string& user_id) {
  try {
    const std::string body = read_auth_reply(
        settings_.auth, auth_request_path(settings_.app_id, user_id), timings_.auth_timeout);
    std::cout << shown_auth_reply(body) << std::endl;
    const AuthReply reply = parse_auth_reply(body);
    if (!reply.is_json) return {};
    if (reply.code == 200) return reply.auth_string;
    report(3, "");
  } catch (const Poco::Exception& e) {
    LogLine(kLogInfo) << "get authString exception:" << e.code() << " msg: "
                      << log_excerpt(e.displayText());
    connected_ = false;
    report(2, "");
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  }
  return {};
}

int WebSocketTranscriptionClient::connect(const std::string& user_id) {
  std::lock_guard<std::mutex> one_at_a_time(connect_mutex_);
  if (shutting_down_) return -1;
  if (connected_) return 1;
  // A session that ended by itself still has its threads; they finish
  // before a new pair starts on the same source.
  reap_ended_session();
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    generation = generation_;
  }
  const std::string auth_string = fetch_auth_string(user_id);
  if (auth_string.empty()) {
    connected_ = false;
    return -1;
  }
  connected_ = true;
  LogLine(kLogInfo) << "websocket start connect ";
  const int result = open_session(auth_string, generation);
  if (result != 0) connected_ = false;
  return result;
}

int WebSocketTranscriptionClient::open_session(const std::string& auth_string,
                                               uint64_t generation) {
  try {
    auto http = make_client_session(settings_.server, timings_.stream_timeout);
    Poco::Net::HTTPRequest request = stream_request(settings_, auth_string);
    Poco::Net::HTTPResponse response;
    auto socket = std::make_unique<Poco::Net::WebSocket>(*http, request, response);
    socket->setKeepAlive(true);
    socket->setReceiveTimeout(as_timespan(timings_.stream_timeout));
    socket->setSendTimeout(as_timespan(timings_.stream_timeout));

    char session_id[kSessionIdBufferSize] = {};
    int flags = 0;
    socket->receiveFrame(session_id, kSessionIdBufferSize, flags);
    LogLine(kLogInfo) << "websocket sessionId:"
                      << log_excerpt(std::string(session_id, strnlen(session_id, sizeof session_id)));

    auto session = std::make_unique<TranscriptionSession>(
        std::move(http), std::move(socket), *source_,
        [this](int kind, const std::string& text) { report(kind, text); },
        [this] { connected_ = false; }, timings_.session);
    std::lock_guard<std::mutex> lock(session_mutex_);
    // A close since this connect began: the caller no longer wants it.
    if (generation != generation_) return -1;
    if (!session->start()) return -1;
    session_ = std::move(session);
    return 0;
  } catch (const Poco::Exception& e) {
    LogLine(kLogInfo) << "websocket connect exception:" << e.code()
                      << log_excerpt(e.displayText());
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  }
  return -1;
}

void WebSocketTranscriptionClient::close() {
  connected_ = false;
  std::unique_ptr<TranscriptionSession> ending;
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    ++generation_;
    ending = std::move(session_);
  }
  if (ending) {
    ending->end();
    ending->join();
  }
}

void WebSocketTranscriptionClient::reap_ended_session() {
  std::unique_ptr<TranscriptionSession> ended;
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    if (session_ && !session_->is_open()) ended = std::move(session_);
  }
  if (ended) ended->join();
}
