#pragma once
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/TCPServerConnectionFactory.h>

#include <chrono>

#include "util/socket_deadlines.h"

// Connections of the HTTP server whose request is bounded in total time:
// the request line, the headers and the handler's work on the server's
// thread must be done within `timeout` of the connection's start, however
// slowly the client trickles them, or the connection is cut. A handler
// that takes the connection over for longer (a WebSocket session on a
// thread of its own) calls release_request_deadline first.
class GuardedConnectionFactory final : public Poco::Net::TCPServerConnectionFactory {
 public:
  // `deadlines` outlives the factory and its connections.
  GuardedConnectionFactory(Poco::Net::HTTPServerParams::Ptr params,
                           Poco::Net::HTTPRequestHandlerFactory::Ptr handlers,
                           SocketDeadlines& deadlines, std::chrono::milliseconds timeout);

  Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override;

 private:
  const Poco::Net::HTTPServerParams::Ptr params_;
  const Poco::Net::HTTPRequestHandlerFactory::Ptr handlers_;
  SocketDeadlines& deadlines_;
  const std::chrono::milliseconds timeout_;
};

// Ends the deadline of the request that the calling server thread is
// handling; nothing outside such a request. The handler's thread only.
void release_request_deadline();
