#pragma once
#include <Poco/Net/HTTPClientSession.h>

#include <chrono>
#include <memory>

#include "speech/transcription_settings.h"

// An HTTP client session to `endpoint`: plain, or TLS when the endpoint is
// secure. TLS checks the server's certificate against the system's
// certificate authorities (OpenSSL's default places, so SSL_CERT_FILE and
// SSL_CERT_DIR apply) and its name against the host; a server that fails
// either is refused. Connecting, each send and each receive give up after
// `timeout`. Opening connects nothing yet; safe from any thread.
std::unique_ptr<Poco::Net::HTTPClientSession> make_client_session(const ServerEndpoint& endpoint,
                                                                  std::chrono::milliseconds timeout);
