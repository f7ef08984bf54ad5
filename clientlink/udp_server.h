#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "clientlink/request_intake.h"
#include "clientlink/thread_base.h"
#include "platform/env.h"

class EventHub;
class TaskLane;

// The status the process ends with when the server's port cannot be bound:
// a service that cannot hear its client is of no use to it.
constexpr int kExitCannotListen = 112;

// The client link's receive side: a thread that receives one JSON request
// per datagram on 127.0.0.1:`port` and raises each on the hub's UDP event
// (request_intake.h says how). Only the loopback address is bound, so no
// other host can drive the service, and only the service's own user and
// root may (sender_check.h).
//
// start and stop are safe from any thread and serialised with each other.
class UDPServer {
 public:
  enum State : int { kStopped = 0, kRunning = 1, kCreated = 2 };

  // The process's hub and this machine's environment.
  explicit UDPServer(int port);
  // `hub` and `env` outlive the server.
  UDPServer(int port, EventHub& hub, platform::Env& env, const ClientLinkSettings& settings = {});
  ~UDPServer();
  UDPServer(const UDPServer&) = delete;
  UDPServer& operator=(const UDPServer&) = delete;

  // Binds and starts the receive thread unless it runs already; 0. When the
  // port cannot be bound, says so on standard error and in the log and ends
  // the process with kExitCannotListen through the environment (-1 when
  // that returns, as a test's does).
  int start();
  // Stops and joins the receive thread; returns once it has ended. Requests
  // already raised are still handled.
  void stop();

  int state() const { return state_; }
  // The port actually bound by the last start (0 when binding failed);
  // differs from the configured one only when that was 0.
  uint16_t bound_port() const { return bound_port_; }

 private:
  void cannot_listen(int error);

  const int port_;
  platform::Env& env_;
  const std::unique_ptr<TaskLane> lane_;      // requests waiting for a handler
  const std::unique_ptr<RequestIntake> intake_;  // used by one receive thread at a time
  std::mutex mutex_;                          // serialises start and stop
  std::unique_ptr<ThreadBase> thread_;        // guarded by mutex_
  std::atomic<int> state_{kCreated};
  std::atomic<uint16_t> bound_port_{0};
};
