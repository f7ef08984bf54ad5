#include "speech/net_sessions.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

namespace {

// One client context for the process: OpenSSL's default certificate
// places, peers verified, and a certificate that fails the check (its
// name, for instance) refused without asking anyone. Strict, because the
// relaxed mode skips the name check for a server on this machine.
Poco::Net::Context::Ptr client_context() {
  static Poco::Net::Context::Ptr context = [] {
    Poco::Net::initializeSSL();
    Poco::Net::Context::Ptr made = new Poco::Net::Context(
        Poco::Net::Context::TLS_CLIENT_USE, "", Poco::Net::Context::VERIFY_STRICT, 9, true);
    made->setInvalidCertificateHandler(new Poco::Net::RejectCertificateHandler(false));
    return made;
  }();
  return context;
}

// A TLS session over a socket that is connected already. POCO's own
// constructor for that sets the port, which it refuses on a connected
// socket; attaching it afterwards keeps the session without a host of its
// own, so it never closes the socket to connect again elsewhere.
class AttachedHttpsSession final : public Poco::Net::HTTPSClientSession {
 public:
  AttachedHttpsSession(Poco::Net::Context::Ptr context, const Poco::Net::SecureStreamSocket& socket)
      : HTTPSClientSession(context) {
    attachSocket(socket);
  }
};

Poco::Timespan as_timespan(std::chrono::milliseconds ms) {
  return Poco::Timespan(static_cast<long>(ms.count() / 1000),
                        static_cast<long>(ms.count() % 1000) * 1000);
}

}  // namespace

std::unique_ptr<Poco::Net::HTTPClientSession> open_client_session(const ServerEndpoint& endpoint,
                                                                  const ExchangeLimits& limits) {
  const Poco::Net::SocketAddress address(endpoint.host, endpoint.port);
  Poco::Net::StreamSocket socket(address.family());
  limits.guard.watch(socket.impl()->sockfd(), limits.deadline, limits.since);
  try {
    const Poco::Timespan step = as_timespan(limits.step_timeout);
    socket.connect(address, step);
    // A shut-down socket that was not yet connecting may still connect.
    if (limits.guard.abandons() != limits.since) throw Poco::Net::NetException("abandoned");
    socket.setReceiveTimeout(step);
    socket.setSendTimeout(step);
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    if (endpoint.secure) {
      session = std::make_unique<AttachedHttpsSession>(
          client_context(),
          Poco::Net::SecureStreamSocket::attach(socket, endpoint.host, client_context()));
    } else {
      session = std::make_unique<Poco::Net::HTTPClientSession>(socket);
    }
    session->setTimeout(step, step, step);
    return session;
  } catch (...) {
    // Before the socket closes: its descriptor may be reused at once.
    limits.guard.unwatch();
    throw;
  }
}
