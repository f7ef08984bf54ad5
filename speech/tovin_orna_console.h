#pragma once
#include <functional>
#include <memory>
#include <string>

#include "device/tovin_usb_api.h"
#include "platform/env.h"

// The voice-interaction console over the speech engine (orna_console.h).
// Every method is safe from any thread, the console's own callback
// included; the callback comes on the engine's threads.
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
// environment `env` (both outlive it), on our PocketSphinx engine with the
// configuration file beside the service and the settings file's appid.
std::unique_ptr<TovinORNAConsole> create_usb_orna_console(platform::Env& env, ITovinUSBApi& usb,
                                                          TovinORNAConsole::Callback callback);
// The same on the PC's microphone (the settings file's capture device).
std::unique_ptr<TovinORNAConsole> create_orna_console(platform::Env& env,
                                                      TovinORNAConsole::Callback callback);
