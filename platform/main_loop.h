#pragma once
#include <functional>
#include <memory>

namespace platform {

// The main thread's event loop: the main thread blocks in `run` for the life
// of the process and runs every watcher and posted task itself, so the
// device-change handler and the keyboard hook always run on the main thread.
class MainLoop {
 public:
  virtual ~MainLoop() = default;
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // Runs until `quit`. Main thread only.
  virtual void run() = 0;
  // Makes `run` return after the current task. Safe from any thread.
  virtual void quit() = 0;
  // Runs `task` on the loop thread. Safe from any thread.
  virtual void post(std::function<void()> task) = 0;
  // Calls `on_readable` on the loop thread whenever `fd` is readable; the
  // caller keeps `fd` open while the loop runs. After a hang-up or error on
  // `fd` the handler runs once more (to take what is left) and the watch
  // ends. Safe from any thread.
  virtual void watch(int fd, std::function<void()> on_readable) = 0;

 protected:
  MainLoop() = default;
};

}  // namespace platform
