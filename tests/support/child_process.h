#pragma once
#include <chrono>
#include <string>
#include <vector>

// A program started by a test with extra environment variables; its standard
// input is a pipe the test writes to, and its standard output and error are
// collected in files.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv,
               const std::vector<std::string>& extra_env);
  ~ChildProcess();  // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit status, or -1000 when it has not ended within `timeout` (or
  // was killed by a signal).
  int wait(std::chrono::milliseconds timeout);
  void kill_now();
  // Sends `signal_number` to the child and returns at once.
  void send_signal(int signal_number);
  // Writes `text` to the child's standard input.
  void send_input(const std::string& text);
  int pid() const { return pid_; }
  std::string out() const;
  std::string err() const;
  // Polls standard output until it contains `text`.
  bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout) const;
  bool wait_for_error_output(const std::string& text, std::chrono::milliseconds timeout) const;

 private:
  int pid_ = -1;
  int input_fd_ = -1;
  bool ended_ = false;
  int status_ = -1000;
  std::string out_path_, err_path_;
};

std::string bin_path(const std::string& program);

// For starting programs: the current environment with `extra` assignments
// ("NAME=value") added or replacing, and pointers to the texts of a list,
// ended by a null pointer, as execve takes them.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra);
std::vector<char*> argv_pointers(std::vector<std::string>& texts);
