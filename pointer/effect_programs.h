#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/env.h"

// The effect programs (spotlight, magnifier) this service started and that
// may still run. They are ended by their process ids, never by name: the
// same user's other sessions and displays run effects of their own. The ids
// are also kept in a file of the runtime folder, so that a service started
// after this one was killed can end what it left on the screen.
//
// Safe from any thread; each call blocks for the file and the signals.
class EffectPrograms {
 public:
  // In `env`, which outlives this. Registers an exit hook that ends the
  // effects when the process ends through terminate_process (a stop
  // signal, the client's silence, a fatal device error); destroying this
  // ends them too.
  static std::shared_ptr<EffectPrograms> create(platform::Env& env);
  ~EffectPrograms();
  EffectPrograms(const EffectPrograms&) = delete;
  EffectPrograms& operator=(const EffectPrograms&) = delete;

  // Starts the program file `program` with `command_line`, without waiting.
  void start(const std::string& command_line, const std::string& program);
  // Ends every effect started here that still runs.
  void end_all();

  // At start-up: ends the processes the runtime folder's file names that
  // still run one of this service's effect programs (those beside its own
  // executable), then removes the file.
  static void end_leftovers(platform::Env& env);

  // The file's name in the runtime folder.
  static constexpr const char* kFileName = "zelpra-effects";

 private:
  explicit EffectPrograms(platform::Env& env) : env_(env) {}
  void write_file();  // with mutex_ held

  platform::Env& env_;
  std::mutex mutex_;
  struct Started {
    int pid;
    std::string program;
  };
  std::vector<Started> started_;
};
