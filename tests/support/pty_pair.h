#pragma once
#include <string>

// A pseudo-terminal standing for the dongle's serial port: the test holds
// the master side, the code under test opens `slave_path`.
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int master() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }
  // Closes the master side: the port hangs up.
  void hang_up();
  void send(const std::string& bytes);
  // What arrived within `ms` (up to `count` bytes).
  std::string receive(size_t count, int ms);

 private:
  int master_ = -1;
  std::string slave_path_;
};
