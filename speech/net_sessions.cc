#include "speech/net_sessions.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/RejectCertificateHandler.h>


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

}  // namespace

std::unique_ptr<Poco::Net::HTTPClientSession> make_client_session(const ServerEndpoint& endpoint,
                                                                  std::chrono::milliseconds timeout) {
  std::unique_ptr<Poco::Net::HTTPClientSession> session;
  if (endpoint.secure) {
    session = std::make_unique<Poco::Net::HTTPSClientSession>(endpoint.host, endpoint.port,
                                                              client_context());
  } else {
    session = std::make_unique<Poco::Net::HTTPClientSession>(endpoint.host, endpoint.port);
  }
  const Poco::Timespan limit(static_cast<long>(timeout.count() / 1000),
                             static_cast<long>(timeout.count() % 1000) * 1000);
  session->setTimeout(limit, limit, limit);
  return session;
}
