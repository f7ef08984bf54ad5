#pragma once
#include <Poco/Net/HTTPClientSession.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "speech/exchange_guard.h"
#include "speech/transcription_settings.h"

// What an opening of a connection to one of the transcription servers is
// bounded by: each connect, send and receive by `step_timeout`, the whole
// exchange by `deadline` (the guard shuts the socket down then), and an
// abandon of the guard since it counted `since`.
struct ExchangeLimits {
  std::chrono::milliseconds step_timeout;
  std::chrono::steady_clock::time_point deadline;
  ExchangeGuard& guard;
  uint64_t since;
};

// An HTTP client session connected to `endpoint`: plain, or TLS when the
// endpoint is secure. TLS checks the server's certificate against the
// system's certificate authorities (OpenSSL's default places, so
// SSL_CERT_FILE and SSL_CERT_DIR apply) and its name against the host; a
// server that fails either is refused. The socket is made here so that the
// guard watches it from before the first byte; the caller unwatches it
// before the session (or what takes its socket over) is destroyed. The
// session knows no host: requests made on it carry their own Host header.
// Throws Poco exceptions when the host cannot be found or reached. The
// exchange's thread only.
std::unique_ptr<Poco::Net::HTTPClientSession> open_client_session(const ServerEndpoint& endpoint,
                                                                  const ExchangeLimits& limits);
