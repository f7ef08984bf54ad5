#include "tools/asr_server/asr_server.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/URI.h>
#include <json/value.h>

#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "log/log_escape.h"
#include "log/log_sink.h"
#include "log/rate_limited_line.h"
#include "tools/asr_server/guarded_connection.h"

#include "tools/asr_server/auth_strings.h"
#include "tools/asr_server/recogniser_pool.h"
#include "util/compact_json.h"

struct AsrServer::State {
  explicit State(AsrServerOptions options_arg)
      : options(std::move(options_arg)),
        auth_strings(options.auth_lifetime, options.auth_capacity),
        recognisers(options.model, static_cast<size_t>(options.max_sessions)) {}

  const AsrServerOptions options;
  AuthStringBook auth_strings;
  RecogniserPool recognisers;
  SocketDeadlines deadlines;
  std::atomic<int> sessions{0};            // running now
  std::atomic<uint64_t> session_count{0};  // opened so far

  // The sessions' threads; a finished one is joined when the next starts.
  struct SessionThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex threads_mutex;
  std::vector<SessionThread> session_threads;  // guarded by threads_mutex
  bool stopping = false;                       // guarded by threads_mutex
};

namespace {

using Poco::Net::HTTPRequestHandler;
using Poco::Net::HTTPResponse;
using Poco::Net::HTTPServerRequest;
using Poco::Net::HTTPServerResponse;

constexpr const char* kAuthPath = "/dravnik-web/user/getAuthString.action";
constexpr const char* kStreamPath = "/ast";
constexpr int kRequestTimeoutSeconds = 10;

// The query member `name` of `uri` (decoded), or empty.
std::string query_value(const Poco::URI& uri, const std::string& name) {
  for (const auto& member : uri.getQueryParameters()) {
    if (member.first == name) return member.second;
  }
  return {};
}

void answer(HTTPServerResponse& response, HTTPResponse::HTTPStatus status,
            const std::string& body = "", const std::string& type = "text/plain") {
  response.setStatusAndReason(status);
  response.setContentType(type);
  response.setContentLength(static_cast<std::streamsize>(body.size()));
  response.send() << body;
}

class NotFoundHandler final : public HTTPRequestHandler {
 public:
  void handleRequest(HTTPServerRequest&, HTTPServerResponse& response) override {
    answer(response, HTTPResponse::HTTP_NOT_FOUND, "not found\n");
  }
};

class AuthHandler final : public HTTPRequestHandler {
 public:
  explicit AuthHandler(AsrServer::State& state) : state_(state) {}

  void handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) override {
    Json::Value reply;
    if (query_value(Poco::URI(request.getURI()), "appId") == state_.options.app_id) {
      reply["code"] = 200;
      reply["data"] = state_.auth_strings.issue();
      reply["msg"] = "ok";
    } else {
      reply["code"] = 403;
      reply["msg"] = "unknown appId";
    }
    answer(response, HTTPResponse::HTTP_OK, compact_json(reply), "application/json");
  }

 private:
  AsrServer::State& state_;
};

// A session's place among the max_sessions: taken when a session is
// accepted, given back when its holder ends, however it ends.
class SessionSlot {
 public:
  explicit SessionSlot(std::atomic<int>& sessions) : sessions_(sessions) {}
  ~SessionSlot() {
    if (held_) sessions_.fetch_sub(1);
  }
  SessionSlot(const SessionSlot&) = delete;
  SessionSlot& operator=(const SessionSlot&) = delete;

  bool take(int limit) {
    held_ = sessions_.fetch_add(1) < limit;
    if (!held_) sessions_.fetch_sub(1);
    return held_;
  }

 private:
  std::atomic<int>& sessions_;
  bool held_ = false;
};

// What a session holds while it runs.
struct SessionParts {
  explicit SessionParts(std::atomic<int>& sessions) : slot(sessions) {}
  std::unique_ptr<sphinx::SphinxRecogniser> recogniser;
  SessionSlot slot;
};

// Runs one session on the thread that calls it: a recogniser (loaded now
// if none waits, which takes the session's time, not a request's), then
// the stream. The recogniser goes back and the slot is freed (with
// `parts`) whatever happens.
void run_session(AsrServer::State& state, Poco::Net::WebSocket socket, SessionParts& parts,
                 const std::string& id) {
  // Anyone who can fetch an auth string can open sessions.
  static RateLimitedLine lines(kLogInfo, RateLimitedLine::kDefaultBurst,
                               RateLimitedLine::kDefaultWindow, std::chrono::steady_clock::now,
                               [](const std::string& line) { std::cout << line << std::endl; });
  try {
    std::string error;
    parts.recogniser = state.recognisers.take(&error);
    if (!parts.recogniser) {
      std::cerr << "zelpra_asr_server: " << error << std::endl;
      socket.shutdown(Poco::Net::WebSocket::WS_UNEXPECTED_CONDITION, "no recogniser");
      return;
    }
    lines.write([&] { return id + " opened"; });
    serve_stream(socket, *parts.recogniser, id, state.options.limits, state.deadlines);
    lines.write([&] { return id + " ended"; });
  } catch (...) {
    if (parts.recogniser) parts.recogniser->finish();
  }
  state.recognisers.give_back(std::move(parts.recogniser));
}

// Starts the session on a thread of its own, once finished ones are
// joined; false when the server is stopping or no thread can be had.
bool start_session_thread(AsrServer::State& state, std::function<void()> session) {
  std::lock_guard<std::mutex> lock(state.threads_mutex);
  if (state.stopping) return false;
  auto& threads = state.session_threads;
  for (auto it = threads.begin(); it != threads.end();) {
    if (*it->done) {
      it->thread.join();
      it = threads.erase(it);
    } else {
      ++it;
    }
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    threads.push_back({std::thread([session = std::move(session), done] {
                         session();
                         *done = true;
                       }),
                       done});
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

class StreamHandler final : public HTTPRequestHandler {
 public:
  explicit StreamHandler(AsrServer::State& state) : state_(state) {}

  void handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) override {
    try {
      const std::string auth = query_value(Poco::URI(request.getURI()), "authString");
      if (!state_.auth_strings.redeem(auth)) {
        answer(response, HTTPResponse::HTTP_UNAUTHORIZED, "unknown or used authString\n");
        return;
      }
      auto parts = std::make_shared<SessionParts>(state_.sessions);
      if (!parts->slot.take(state_.options.max_sessions)) {
        answer(response, HTTPResponse::HTTP_SERVICE_UNAVAILABLE, "too many sessions\n");
        return;
      }
      open(request, response, parts);
    } catch (const std::exception& e) {
      // The handshake failed (POCO has answered the request), or worse:
      // the request is over, its slot given back.
      report_failure(e.what());
    } catch (...) {
      report_failure("unknown exception");
    }
  }

 private:
  void open(HTTPServerRequest& request, HTTPServerResponse& response,
            const std::shared_ptr<SessionParts>& parts) {
    Poco::Net::WebSocket socket(request, response);
    // The session is no longer the request's: it is bounded by its own
    // idle time from here on.
    release_request_deadline();
    const std::string id = "zelpra-asr-" + std::to_string(++state_.session_count);
    AsrServer::State& state = state_;
    if (!start_session_thread(state, [&state, socket, parts, id] {
          run_session(state, socket, *parts, id);
        })) {
      socket.shutdown();
    }
  }

  void report_failure(const std::string& what) {
    failures_.write([&] { return "zelpra_asr_server: " + log_escaped(what); });
  }

  AsrServer::State& state_;
  // A client decides how often a request fails.
  static RateLimitedLine failures_;
};

RateLimitedLine StreamHandler::failures_(kLogError, RateLimitedLine::kDefaultBurst,
                                         RateLimitedLine::kDefaultWindow,
                                         std::chrono::steady_clock::now,
                                         [](const std::string& line) {
                                           std::cerr << line << std::endl;
                                         });

// Made for each request on a server thread: the handler for its path.
class HandlerFactory final : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  explicit HandlerFactory(AsrServer::State& state) : state_(state) {}

  HTTPRequestHandler* createRequestHandler(const HTTPServerRequest& request) override {
    const std::string path = Poco::URI(request.getURI()).getPath();
    if (request.getMethod() != Poco::Net::HTTPRequest::HTTP_GET) return new NotFoundHandler;
    if (path == kAuthPath) return new AuthHandler(state_);
    if (path == kStreamPath) return new StreamHandler(state_);
    return new NotFoundHandler;
  }

 private:
  AsrServer::State& state_;
};

}  // namespace

AsrServer::AsrServer(AsrServerOptions options)
    : state_(std::make_unique<State>(std::move(options))) {}

AsrServer::~AsrServer() { stop(); }

bool AsrServer::start(std::string* error) {
  auto first = state_->recognisers.take(error);
  if (!first) return false;
  state_->recognisers.give_back(std::move(first));
  const AsrServerOptions& options = state_->options;
  try {
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress(options.host, options.port));
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setMaxThreads(options.request_threads);
    params->setMaxQueued(64);
    params->setKeepAlive(false);
    params->setTimeout(Poco::Timespan(kRequestTimeoutSeconds, 0));
    threads_ = std::make_unique<Poco::ThreadPool>(2, options.request_threads);
    server_ = std::make_unique<Poco::Net::TCPServer>(
        new GuardedConnectionFactory(params, new HandlerFactory(*state_), state_->deadlines,
                                     options.request_timeout),
        *threads_, socket, params);
    server_->start();
    return true;
  } catch (const Poco::Exception& e) {
    *error = e.displayText();
    return false;
  }
}

uint16_t AsrServer::port() const { return server_ ? server_->port() : 0; }

void AsrServer::stop() {
  if (!server_) return;
  server_->stop();
  std::vector<State::SessionThread> threads;
  {
    std::lock_guard<std::mutex> lock(state_->threads_mutex);
    state_->stopping = true;
    threads.swap(state_->session_threads);
  }
  // Requests and sessions still running end at once.
  state_->deadlines.cut_all();
  for (auto& running : threads) running.thread.join();
  threads_->joinAll();
  server_.reset();
  threads_.reset();
}
