#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

#include "clientlink/thread_base.h"

class EventHub;

// The client link's receive side: a thread that receives one JSON request
// per datagram on 127.0.0.1:`port` and raises each on the hub's UDP event
// asynchronously. Only the loopback address is bound, so no other host can
// drive the service.
//
// start and stop are safe from any thread and serialised with each other.
class UDPServer {
 public:
  enum State : int { kStopped = 0, kRunning = 1, kCreated = 2 };

  explicit UDPServer(int port);
  UDPServer(int port, EventHub& hub);
  ~UDPServer();
  UDPServer(const UDPServer&) = delete;
  UDPServer& operator=(const UDPServer&) = delete;

  // Binds and starts the receive thread unless it runs already. Returns 0.
  int start();
  // Stops and joins the receive thread; returns once it has ended.
  void stop();

  int state() const { return state_; }
  // The port actually bound by the last start (0 when binding failed);
  // differs from the configured one only when that was 0.
  uint16_t bound_port() const { return bound_port_; }

 private:
  const int port_;
  EventHub& hub_;
  std::mutex mutex_;                    // serialises start and stop
  std::unique_ptr<ThreadBase> thread_;  // guarded by mutex_
  std::atomic<int> state_{kCreated};
  std::atomic<uint16_t> bound_port_{0};
};
