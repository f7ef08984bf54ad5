#pragma once
#include <cstddef>

#include "clientlink/thread_base.h"

class EventHub;

// The receive loop of a UDPServer over one bound socket, which it owns and
// closes when destroyed.
class UDPRunnable : public RunnableBase {
 public:
  UDPRunnable(EventHub& hub, int socket);
  ~UDPRunnable() override;

  void run() override;
  // Clearing the flag also wakes a receive in progress.
  void set_running(bool running) override;

 private:
  void receive_one(char* buffer, size_t size);

  EventHub& hub_;
  const int socket_;
};
