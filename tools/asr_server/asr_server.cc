#include "tools/asr_server/asr_server.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/URI.h>
#include <json/value.h>

#include <iostream>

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
  std::atomic<int> sessions{0};         // running now
  std::atomic<uint64_t> session_count{0};  // opened so far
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

class StreamHandler final : public HTTPRequestHandler {
 public:
  explicit StreamHandler(AsrServer::State& state) : state_(state) {}

  void handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) override {
    const std::string auth = query_value(Poco::URI(request.getURI()), "authString");
    if (!state_.auth_strings.redeem(auth)) {
      answer(response, HTTPResponse::HTTP_UNAUTHORIZED, "unknown or used authString\n");
      return;
    }
    if (state_.sessions.fetch_add(1) >= state_.options.max_sessions) {
      state_.sessions.fetch_sub(1);
      answer(response, HTTPResponse::HTTP_SERVICE_UNAVAILABLE, "too many sessions\n");
      return;
    }
    serve(request, response);
    state_.sessions.fetch_sub(1);
  }

 private:
  void serve(HTTPServerRequest& request, HTTPServerResponse& response) {
    std::string error;
    auto recogniser = state_.recognisers.take(&error);
    if (!recogniser) {
      std::cerr << "zelpra_asr_server: " << error << std::endl;
      answer(response, HTTPResponse::HTTP_INTERNAL_SERVER_ERROR, "no recogniser\n");
      return;
    }
    const std::string id = "zelpra-asr-" + std::to_string(++state_.session_count);
    try {
      Poco::Net::WebSocket socket(request, response);
      std::cout << id << " opened" << std::endl;
      serve_stream(socket, *recogniser, id, state_.options.limits);
      std::cout << id << " ended" << std::endl;
    } catch (const Poco::Exception& e) {
      // The handshake failed, and POCO has answered the request.
      std::cerr << "zelpra_asr_server: " << e.displayText() << std::endl;
      recogniser->finish();
    }
    state_.recognisers.give_back(std::move(recogniser));
  }

  AsrServer::State& state_;
};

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
    auto* params = new Poco::Net::HTTPServerParams;
    // A session holds its thread; two more keep auth requests answered.
    const int threads = options.max_sessions + 2;
    params->setMaxThreads(threads);
    params->setMaxQueued(16);
    params->setKeepAlive(false);
    params->setTimeout(Poco::Timespan(kRequestTimeoutSeconds, 0));
    threads_ = std::make_unique<Poco::ThreadPool>(2, threads);
    server_ = std::make_unique<Poco::Net::HTTPServer>(new HandlerFactory(*state_), *threads_,
                                                      socket, params);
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
  server_->stopAll(true);
  threads_->joinAll();
  server_.reset();
  threads_.reset();
}
