#pragma once
#include <functional>
#include <memory>
#include <string>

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

// The console on the pen's audio; null when it cannot be created.
std::unique_ptr<TovinORNAConsole> create_usb_orna_console(TovinORNAConsole::Callback callback);
