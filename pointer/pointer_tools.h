#pragma once
#include <cstdint>
#include <memory>

#include "device/tovin_usb_api.h"
#include "platform/env.h"

class EventHub;

// The pointer tools: mouse, laser, spotlight and magnifier modes driven by
// the pen. One per process (the service's components own it).
class PointerTools {
 public:
  virtual ~PointerTools() = default;
  // Starts the report thread; called once by the controller's start.
  virtual void start() = 0;
  virtual void set_flag(uint32_t mode, uint32_t preview) = 0;
  virtual void query_device_mode() = 0;
};

// The tools on the pen's reports from `usb`, raising hot keys on `hub`, in
// environment `env` (all three outlive them). Never null.
std::unique_ptr<PointerTools> create_pointer_tools(platform::Env& env, ITovinUSBApi& usb,
                                                   EventHub& hub);
