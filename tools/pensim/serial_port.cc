/*
 * Opens the dongle's serial side in nonblocking raw mode, either as a fresh pseudo-terminal pair
 * or as an existing tty, and moves fixed-size frames over it. Incoming bytes collect in partial_
 * until whole frames can be cut from it. Outgoing frames wait in a deque, and output_offset_
 * records how much of the front one is written, so a short write resumes where it stopped. The
 * loop is expected to poll fd() and call read_frames or flush when the port is ready.
 */
#include "tools/pensim/serial_port.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device/pen_protocol.h"

namespace pensim {
namespace {

using pen_protocol::kFrameSize;

std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Frames are binary: no echo, no line editing, no character mapping.
bool make_raw(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return false;
  cfmakeraw(&settings);
  return tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

std::unique_ptr<SerialPort> SerialPort::open(std::string* error) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) {
    *error = system_error("posix_openpt");
    return nullptr;
  }
  char name[128];
  int keeper = -1;
  // Any failing step sets `error`, and the checks below then skip opening the slave and close the
  // master. They rely on `error` being empty on entry.
  if (fcntl(master, F_SETFD, FD_CLOEXEC) != 0 || fcntl(master, F_SETFL, O_NONBLOCK) != 0 ||
      grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    *error = system_error("pseudo-terminal");
  } else if (!make_raw(master)) {
    *error = system_error("tcsetattr");
  }
  // The slave is opened by the name ptsname_r returned, and only once the master is raw and
  // unlocked.
  if (error->empty()) keeper = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (error->empty() && keeper < 0) *error = system_error(name);
  if (!error->empty()) {
    close(master);
    return nullptr;
  }
  return std::unique_ptr<SerialPort>(new SerialPort(master, keeper, name));
}

std::unique_ptr<SerialPort> SerialPort::open_tty(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 || !make_raw(fd)) {
    *error = system_error(path.c_str());
    if (fd >= 0) close(fd);
    return nullptr;
  }
  return std::unique_ptr<SerialPort>(new SerialPort(fd, -1, path));
}

SerialPort::~SerialPort() {
  if (keeper_ >= 0) close(keeper_);
  close(master_);
}

void SerialPort::read_frames(std::vector<Frame>* frames) {
  uint8_t buffer[4096];
  ssize_t n;
  // Drains all that has arrived. The loop stops at the first read returning 0 or -1, which on the
  // nonblocking master includes EAGAIN once nothing is left.
  while ((n = read(master_, buffer, sizeof buffer)) > 0) {
    partial_.insert(partial_.end(), buffer, buffer + n);
  }
  size_t used = 0;
  // Cuts whole frames from the front. With 512-byte frames and 1300 bytes buffered, two frames are
  // appended and 276 bytes stay for the next call.
  for (; partial_.size() - used >= kFrameSize; used += kFrameSize) {
    Frame frame;
    std::memcpy(frame.data(), partial_.data() + used, kFrameSize);
    frames->push_back(frame);
  }
  // One erase after the loop shifts the remainder to the front once instead of once per frame.
  partial_.erase(partial_.begin(), partial_.begin() + static_cast<long>(used));
}

void SerialPort::send(const Frame& frame) {
  output_.push_back(frame);
  flush();
}

void SerialPort::flush() {
  while (!output_.empty()) {
    const Frame& front = output_.front();
    const ssize_t n = write(master_, front.data() + output_offset_, kFrameSize - output_offset_);
    // A partial write advances output_offset_, so the next write starts at the unsent rest of the
    // same frame; 0 or -1 leaves both queue and offset untouched.
    if (n <= 0) return;  // full for now: poll says when it takes more
    output_offset_ += static_cast<size_t>(n);
    if (output_offset_ == kFrameSize) {
      output_.pop_front();
      output_offset_ = 0;
    }
  }
}

}  // namespace pensim
