#include "tools/asr_server/guarded_connection.h"

#include <Poco/Net/HTTPServerConnection.h>

namespace {

// The deadline of the request the server thread is working on. A
// connection runs on one thread from start to end, so the handler it calls
// finds its own request's deadline here.
struct RequestDeadline {
  SocketDeadlines& deadlines;
  SocketDeadlines::Token token;
  bool released = false;

  void release() {
    if (released) return;
    released = true;
    deadlines.unwatch(token);
  }
};

thread_local RequestDeadline* t_request = nullptr;

class GuardedConnection final : public Poco::Net::HTTPServerConnection {
 public:
  GuardedConnection(const Poco::Net::StreamSocket& socket,
                    Poco::Net::HTTPServerParams::Ptr params,
                    Poco::Net::HTTPRequestHandlerFactory::Ptr handlers,
                    SocketDeadlines& deadlines, std::chrono::milliseconds timeout)
      : HTTPServerConnection(socket, params, handlers), deadlines_(deadlines), timeout_(timeout) {}

  void run() override {
    RequestDeadline deadline{
        deadlines_,
        deadlines_.watch(socket().impl()->sockfd(), SocketDeadlines::Clock::now() + timeout_)};
    t_request = &deadline;
    try {
      HTTPServerConnection::run();
    } catch (...) {
      // The server's dispatcher would only report it; the deadline must
      // end before the socket closes all the same.
    }
    t_request = nullptr;
    deadline.release();
  }

 private:
  SocketDeadlines& deadlines_;
  const std::chrono::milliseconds timeout_;
};

}  // namespace

GuardedConnectionFactory::GuardedConnectionFactory(
    Poco::Net::HTTPServerParams::Ptr params, Poco::Net::HTTPRequestHandlerFactory::Ptr handlers,
    SocketDeadlines& deadlines, std::chrono::milliseconds timeout)
    : params_(std::move(params)),
      handlers_(std::move(handlers)),
      deadlines_(deadlines),
      timeout_(timeout) {}

Poco::Net::TCPServerConnection* GuardedConnectionFactory::createConnection(
    const Poco::Net::StreamSocket& socket) {
  return new GuardedConnection(socket, params_, handlers_, deadlines_, timeout_);
}

void release_request_deadline() {
  if (t_request) t_request->release();
}
