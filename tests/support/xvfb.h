#pragma once
#include <string>
#include <vector>

// A virtual X server of a test's own (Xvfb), on the first free display
// number, stopped when destroyed. It does not reset when its last client
// leaves, so monitors set with xrandr stay.
class Xvfb {
 public:
  // A screen of `width` × `height` at 24 bits.
  Xvfb(int width, int height);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // False when Xvfb is not installed or did not start.
  bool running() const { return !display_.empty(); }
  // ":N".
  const std::string& display() const { return display_; }
  // Runs the X client program `argv` (xdotool, xrandr) on this display and
  // waits for it; its exit status, -1 when it did not run.
  int run(const std::vector<std::string>& argv) const;
  // Replaces the monitors with `geometries` ("WxH+X+Y"); the first one
  // holds the screen's output, and one whose geometry starts with "*" is
  // the primary one. False when xrandr refused.
  bool set_monitors(const std::vector<std::string>& geometries) const;

 private:
  int pid_ = -1;
  std::string display_;
};

// True when the program `name` is found in PATH.
bool have_program(const std::string& name);
