#pragma once
#include <cstddef>
#include <cstdint>

#include "clientlink/thread_base.h"

class RequestIntake;

// The receive loop of a UDPServer over one bound socket, which it owns and
// closes when destroyed: it hands the datagrams, with their source ports,
// to the intake, as many at once as are waiting (up to a small batch).
class UDPRunnable : public RunnableBase {
 public:
  // `intake` outlives the runnable and is used by its thread alone.
  UDPRunnable(RequestIntake& intake, int socket, uint16_t local_port);
  ~UDPRunnable() override;

  void run() override;
  // Clearing the flag also wakes a receive in progress.
  void set_running(bool running) override;

 private:
  // Receives what waits (at least one datagram) into `buffers`.
  void receive_batch(char* buffers);

  RequestIntake& intake_;
  const int socket_;
  const uint16_t local_port_;
};
