#pragma once

namespace platform {

// The requests to end the process that a user or a service manager sends
// (SIGTERM, SIGINT, SIGHUP), turned from their default action, which would
// cut a recording short, into data a MainLoop can watch: the process then
// ends in order.
class StopSignals {
 public:
  virtual ~StopSignals() = default;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // A descriptor that becomes readable when a request is pending.
  virtual int fd() const = 0;
  // The number of the next pending signal, 0 when none is; never blocks.
  virtual int take() = 0;

 protected:
  StopSignals() = default;
};

}  // namespace platform
