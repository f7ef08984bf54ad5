/*
 * Drives a serial device as a raw, non-blocking descriptor whose read and write time-outs are kept
 * with poll, not termios. open, close and setting changes take both mutexes, while read holds only
 * read_mutex_ and write only write_mutex_, so one read and one write can run at once. A failure to
 * apply settings closes the descriptor before the error goes on, leaving the port closed; errors
 * carry this file's name and line.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace serial {
namespace {

constexpr const char* kSourceUnit = "platform/linux/serial_port.cc";
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& description, int line) {
  throw IOException(description, kSourceUnit, line);
}

// Any rate not listed, e.g. 250000, throws invalid_argument, which apply_settings answers by
// closing the descriptor before passing it on.
speed_t speed_of(uint32_t baud_rate) {
  switch (baud_rate) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: throw std::invalid_argument("invalid baud rate");
  }
}

tcflag_t size_flag(int byte_size) {
  switch (byte_size) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
    default: throw std::invalid_argument("invalid char len");
  }
}

void set_framing(termios& tio, const PortSettings& s) {
  // Every framing bit is cleared before the new ones are set, so nothing from the device's earlier
  // configuration survives; CLOCAL ignores modem lines.
  tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  tio.c_cflag |= size_flag(s.byte_size) | CLOCAL | CREAD;
  // POSIX has no one-and-a-half stop bits; the line then uses two.
  if (s.stop_bits != StopBits::kOne) tio.c_cflag |= CSTOPB;
  switch (s.parity) {
    case Parity::kNone: break;
    case Parity::kOdd: tio.c_cflag |= PARENB | PARODD; break;
    case Parity::kEven: tio.c_cflag |= PARENB; break;
    // CMSPAR fixes the parity bit: with PARODD it is always 1 (mark), without it always 0 (space).
    case Parity::kMark: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case Parity::kSpace: tio.c_cflag |= PARENB | CMSPAR; break;
  }
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (s.flow_control == FlowControl::kSoftware) tio.c_iflag |= IXON | IXOFF;
  if (s.flow_control == FlowControl::kHardware) tio.c_cflag |= CRTSCTS;
  // Reads never block in the kernel: the time-outs are ours (poll).
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
}

// What is left of `deadline`, in whole milliseconds for poll.
int left_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // A passed deadline gives 0, which makes poll return at once instead of waiting.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

Clock::time_point deadline_of(uint32_t constant, uint32_t multiplier, size_t count) {
  // Constant 100, multiplier 2 and 50 bytes give a deadline 200 ms from now; summed in 64 bits to
  // avoid overflow.
  const uint64_t ms = uint64_t(constant) + uint64_t(multiplier) * count;
  return Clock::now() + std::chrono::milliseconds(ms);
}

}  // namespace

SerialPort::SerialPort(const std::string& name, const PortSettings& settings)
    : name_(name), settings_(settings) {
  if (!name_.empty()) open();
}

SerialPort::~SerialPort() {
  try {
    close();
  } catch (const std::exception&) {
    // Closing failed: the descriptor is forgotten all the same.
  }
}

void SerialPort::open() {
  std::scoped_lock lock(read_mutex_, write_mutex_);
  if (name_.empty()) throw std::invalid_argument("Empty port is invalid.");
  if (fd_ >= 0) throw SerialException("Serial port already open.");
  // O_NONBLOCK keeps reads and writes from blocking, so all waiting happens in poll; O_NOCTTY
  // keeps the device from becoming the controlling terminal.
  const int fd = ::open(name_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) fail("Specified port, " + name_ + ", does not exist.", __LINE__);
    fail("Unknown error opening the serial port: " + std::to_string(error), __LINE__);
  }
  // Exclusive, like the device is opened elsewhere: no second opener.
  ioctl(fd, TIOCEXCL);
  // fd_ is set before apply_settings, which reads it and on failure closes it again.
  fd_ = fd;
  apply_settings();
}

bool SerialPort::is_open() const {
  std::scoped_lock lock(read_mutex_, write_mutex_);
  return fd_ >= 0;
}

void SerialPort::close() {
  std::scoped_lock lock(read_mutex_, write_mutex_);
  if (fd_ < 0) return;
  const int fd = fd_;
  // fd_ is cleared before ::close, so the port counts as closed even when close fails and throws.
  fd_ = -1;
  if (::close(fd) != 0) {
    fail("Error while closing serial port: " + std::to_string(errno), __LINE__);
  }
}

void SerialPort::set_baud_rate(uint32_t baud_rate) {
  std::scoped_lock lock(read_mutex_, write_mutex_);
  settings_.baud_rate = baud_rate;
  if (fd_ >= 0) apply_settings();
}

void SerialPort::set_timeouts(const Timeouts& timeouts) {
  std::scoped_lock lock(read_mutex_, write_mutex_);
  // Only stored: read and write copy the time-outs at each call, so they count from the next one.
  settings_.timeouts = timeouts;
}

void SerialPort::apply_settings() {
  if (fd_ < 0) fail("Invalid file descriptor, is the serial port open?", __LINE__);
  termios tio{};
  if (tcgetattr(fd_, &tio) != 0) fail("Error getting the serial port state.", __LINE__);
  // cfmakeraw turns off echo, line editing and byte translation before the framing is set.
  cfmakeraw(&tio);
  try {
    set_framing(tio, settings_);
    const speed_t speed = speed_of(settings_.baud_rate);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
  } catch (const std::invalid_argument&) {
    close_descriptor();
    throw;
  }
  if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
    close_descriptor();
    fail("Error setting serial port settings.", __LINE__);
  }
}

// Callers hold both mutexes; an error from close is ignored here.
void SerialPort::close_descriptor() {
  ::close(fd_);
  fd_ = -1;
}

size_t SerialPort::read(uint8_t* buffer, size_t count) {
  std::lock_guard<std::mutex> lock(read_mutex_);
  if (fd_ < 0) throw PortNotOpenedException("Serial::read");
  const Timeouts t = settings_.timeouts;
  const auto deadline = deadline_of(t.read_constant, t.read_multiplier, count);
  size_t got = 0;
  while (got < count) {
    int wait = left_ms(deadline);
    // After the first byte, inter_byte caps each wait: with 200 ms left and inter_byte 10 the wait
    // is 10 ms, and a longer pause ends the read with what it has; before any byte only the
    // overall deadline counts.
    if (got > 0 && t.inter_byte != Timeouts::kDisabled) wait = std::min<int64_t>(wait, t.inter_byte);
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = poll(&pfd, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) fail("Error while reading from the serial port: " + std::to_string(errno), __LINE__);
    // A time-out is no error: the bytes got so far, maybe none, are returned.
    if (ready == 0) break;
    const ssize_t n = ::read(fd_, buffer + got, count - got);
    // EAGAIN after poll said readable is retried through poll.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) fail("Error while reading from the serial port: " + std::to_string(errno), __LINE__);
    // Readable with nothing to read: the device has gone (a pty whose other
    // side closed reads as end of file; a removed USB port fails with EIO).
    if (n == 0) fail("Error while reading from the serial port: " + std::to_string(EIO), __LINE__);
    got += static_cast<size_t>(n);
  }
  return got;
}

size_t SerialPort::write(const uint8_t* data, size_t count) {
  std::lock_guard<std::mutex> lock(write_mutex_);
  if (fd_ < 0) throw PortNotOpenedException("Serial::write");
  const Timeouts t = settings_.timeouts;
  const auto deadline = deadline_of(t.write_constant, t.write_multiplier, count);
  size_t sent = 0;
  while (sent < count) {
    pollfd pfd{fd_, POLLOUT, 0};
    const int ready = poll(&pfd, 1, left_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) fail("Error while writing to the serial port: " + std::to_string(errno), __LINE__);
    // Unlike read there is no inter-byte limit; a passed deadline returns the bytes sent so far.
    if (ready == 0) break;
    const ssize_t n = ::write(fd_, data + sent, count - sent);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) fail("Error while writing to the serial port: " + std::to_string(errno), __LINE__);
    sent += static_cast<size_t>(n);
  }
  return sent;
}

}  // namespace serial
