#pragma once
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A program run at a pseudo-terminal of its own, as from a person's shell:
// it leads its own session, the terminal is its controlling terminal, and
// what the test types goes through the terminal's line discipline (so a
// typed Ctrl-C interrupts the foreground processes, as it does at a
// console). A reader thread takes everything written to the terminal.
// Call from the test's thread only.
class Terminal {
 public:
  Terminal(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env);
  ~Terminal();  // ends the program and its processes if they still run
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Types `text` (a line needs its "\n"; "\x03" is Ctrl-C).
  void type(const std::string& text);
  // Waits until what the program wrote from byte `since` on holds `text`,
  // at most `timeout`.
  bool wait_for(const std::string& text, std::chrono::milliseconds timeout, size_t since = 0);
  // Everything written to the terminal so far (lines end in "\r\n").
  std::string output();
  // The program's exit status once it and everything else that held the
  // terminal have ended; -1000 when that takes longer than `timeout` or
  // the program was killed by a signal.
  int wait(std::chrono::milliseconds timeout);

 private:
  void read_all();

  pid_t pid_ = -1;
  int master_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;       // guarded by mutex_
  bool closed_ = false;      // guarded by mutex_: every writer has gone
  bool reaped_ = false;
  int status_ = -1000;
  std::thread reader_;
};
