#pragma once
#include <functional>
#include <memory>
#include <string>

#include "device/tovin_usb_api.h"
#include "platform/env.h"

// The voice-interaction console over the speech engine.
class TovinORNAConsole {
 public:
  // (event code, text): 1 ready, 2 working, 3 idle, 4 result text.
  using Callback = std::function<void(int code, const std::string& text)>;
  virtual ~TovinORNAConsole() = default;
  virtual void init() = 0;
  virtual void wakeup() = 0;
  virtual void release() = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
};

// The console on the pen's audio from the HID connection `usb`, in
// environment `env` (both outlive it); null when it cannot be created.
std::unique_ptr<TovinORNAConsole> create_usb_orna_console(platform::Env& env, ITovinUSBApi& usb,
                                                          TovinORNAConsole::Callback callback);
