#pragma once
#include <cstdint>
#include <memory>

#include "device/tovin_usb_api.h"
#include "platform/env.h"

class EventHub;

// The pointer tools: laser, mouse, spotlight and magnifier modes driven by
// the pen. One per process (the service's components own it).
//
// Thread rules: start on the main thread, once; set_flag and
// query_device_mode from any thread. set_flag blocks for the device
// commands it sends (100 ms between the two of modes 0 and 2) and, with a
// preview, for the start of the effect program.
class PointerTools {
 public:
  virtual ~PointerTools() = default;
  // Opens the synthetic input (a log line when there is none: the pen then
  // moves and clicks nothing) and starts the report thread.
  virtual void start() = 0;
  // Selects pointer mode `mode` (0 laser, 1 and 2 spotlights, 3 magnifier,
  // 4 air mouse alone), puts the device in the mode it needs and, with
  // `preview` not 0, shows the mode's effect for a moment.
  virtual void set_flag(uint32_t mode, uint32_t preview) = 0;
  // Asks the device for its pointer mode, once more a second later
  // without an answer.
  virtual void query_device_mode() = 0;
};

// The tools on the pen's reports from `usb`, raising hot keys and pointer
// positions on `hub`, in environment `env` (all three outlive them). The
// effect programs are started from env.module_directory(). Never null.
std::unique_ptr<PointerTools> create_pointer_tools(platform::Env& env, ITovinUSBApi& usb,
                                                   EventHub& hub);
