#pragma once
#include <cstddef>
#include <cstdint>

#include "clientlink/thread_base.h"

class RequestIntake;

// The receive loop of a UDPServer over one bound socket, which it owns and
// closes when destroyed: it hands every datagram, with its source port, to
// the intake.
class UDPRunnable : public RunnableBase {
 public:
  // `intake` outlives the runnable and is used by its thread alone.
  UDPRunnable(RequestIntake& intake, int socket, uint16_t local_port);
  ~UDPRunnable() override;

  void run() override;
  // Clearing the flag also wakes a receive in progress.
  void set_running(bool running) override;

 private:
  void receive_one(char* buffer, size_t size);

  RequestIntake& intake_;
  const int socket_;
  const uint16_t local_port_;
};
