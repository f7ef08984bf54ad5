/*
 * Opens a pseudo-terminal whose master side the test drives while the code under test opens the
 * slave path. The master is closed by hang_up or by the destructor.
 */
#include "tests/support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

PtyPair::PtyPair() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  slave_path_ = ptsname(master_);
  termios tio{};
  tcgetattr(master_, &tio);
  // Raw mode lets bytes pass through unchanged, without echo or line translation.
  cfmakeraw(&tio);
  tcsetattr(master_, TCSANOW, &tio);
}

PtyPair::~PtyPair() { hang_up(); }

void PtyPair::hang_up() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void PtyPair::send(const std::string& bytes) {
  // A short write, or a write after hang_up, throws.
  if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("pty write failed");
  }
}

std::string PtyPair::receive(size_t count, int ms) {
  std::string out;
  pollfd pfd{master_, POLLIN, 0};
  // Each poll waits up to ms, so data that keeps trickling in can stretch the total time. The loop
  // stops at count bytes, after ms with nothing new, or at end of input.
  while (out.size() < count && poll(&pfd, 1, ms) > 0) {
    char buffer[512];
    const ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - out.size()));
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}
