#pragma once
#include <Poco/Net/TCPServer.h>
#include <Poco/ThreadPool.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "speech/sphinx/sphinx_recogniser.h"
#include "tools/asr_server/stream_session.h"

struct AsrServerOptions {
  std::string host = "127.0.0.1";  // the address listened on
  uint16_t port = 8086;            // 0: any free port
  std::string app_id = "q5n8r1";   // auth strings only for this appId
  int max_sessions = 4;            // transcription sessions at once
  // Each request, from its first byte to its answer (or to the WebSocket
  // handshake), on one of request_threads threads shared by all requests.
  std::chrono::milliseconds request_timeout{5000};
  int request_threads = 8;
  StreamLimits limits;
  std::chrono::milliseconds auth_lifetime{60000};  // an unused auth string expires
  size_t auth_capacity = 1024;                     // unused auth strings kept
  sphinx::SphinxModel model = sphinx::SphinxModel::us_english();
};

// A local transcription server speaking both halves of the transcription
// protocol on one HTTP port:
// - GET /dravnik-web/user/getAuthString.action?appId=APP&userId=USER
//   answers {"code":200,"data":AUTH,"msg":"ok"} with a fresh auth string
//   (code 403 for another appId);
// - GET /ast?...&authString=AUTH with a WebSocket upgrade opens a session
//   for an auth string issued here and not yet used (401 otherwise; 503
//   when max_sessions run already) and serves it (serve_stream).
// Anything else is answered 404. Requests are handled on a few threads,
// each within request_timeout however slowly its client sends it; a
// session, once its handshake is done, runs on a thread of its own (with
// a recogniser), so sessions never hold the threads that answer auth
// requests. Whatever a session meets, its slot is freed when it ends.
//
// Thread rules: start and stop from one thread; the rest runs on the
// server's threads.
class AsrServer {
 public:
  explicit AsrServer(AsrServerOptions options);
  ~AsrServer();  // stops
  AsrServer(const AsrServer&) = delete;
  AsrServer& operator=(const AsrServer&) = delete;

  // Checks that the model loads, then listens; false, with the reason in
  // `error`, when either fails.
  bool start(std::string* error);
  // The port listened on (after start).
  uint16_t port() const;
  // Ends every session and stops listening.
  void stop();

  struct State;  // what the request handlers share (asr_server.cc)

 private:
  const std::unique_ptr<State> state_;
  std::unique_ptr<Poco::ThreadPool> threads_;
  std::unique_ptr<Poco::Net::TCPServer> server_;
};
