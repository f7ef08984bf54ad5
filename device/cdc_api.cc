/*
 * Implements the dongle channel. A FIFO of waiters decides which exchange owns the port, and a
 * separately locked shared_ptr holds the open serial port. CdcPortOwnership queues its own waiter
 * on construction and then does one of three things: it owns at once, blocks until release_owner
 * grants it, or gives up when the queue lock stays busy. Its destructor releases the port, which
 * wakes the next waiter. read and write copy the port pointer under port_mutex_ and use the copy
 * outside the lock, so close_port can drop the channel's reference while a read holds its own.
 */
#include "device/cdc_channel.h"

#include <chrono>
#include <iostream>
#include <thread>

#include "device/pen_protocol.h"

namespace {

constexpr int kQueueTries = 10;
constexpr std::chrono::microseconds kQueuePause{100};
// The port opens at 9600 baud and is switched to 115200 once open.
constexpr uint32_t kOpenBaudRate = 9600;
constexpr uint32_t kBaudRate = 115200;
constexpr uint32_t kTimeoutMs = 1000;

bool is_dongle(const serial::PortInfo& info) {
  return info.hardware_id.find(pen_protocol::kVendorIdText) != std::string::npos &&
         info.hardware_id.find(pen_protocol::kProductIdText) != std::string::npos;
}

serial::PortSettings dongle_settings() {
  serial::PortSettings settings;
  settings.baud_rate = kOpenBaudRate;
  settings.timeouts.read_constant = kTimeoutMs;
  settings.timeouts.write_constant = kTimeoutMs;
  return settings;
}

}  // namespace

cdc_api::cdc_api(platform::Env& env) : env_(env) {}

ITovinCDCApi::Enqueued cdc_api::enqueue_waiter(CdcWaiter* waiter) {
  for (int i = 0; i < kQueueTries; ++i) {
    // Only try_lock is used: after ten failed tries, 100 µs apart, the caller gets kBusy instead
    // of blocking.
    std::unique_lock<std::mutex> lock(queue_mutex_, std::try_to_lock);
    if (lock) {
      const bool first = waiters_.empty();
      waiters_.push_back(waiter);
      return first ? Enqueued::kOwner : Enqueued::kMustWait;
    }
    std::cout << "res busy" << std::endl;
    std::this_thread::sleep_for(kQueuePause);
  }
  return Enqueued::kBusy;
}

void cdc_api::release_owner() {
  // Waits for the queue however long it takes: a release that gave up would
  // leave the next waiter waiting for ever.
  std::lock_guard<std::mutex> lock(queue_mutex_);
  // The front entry is the releasing owner; the next waiter becomes owner without queuing again.
  if (!waiters_.empty()) waiters_.pop_front();
  if (waiters_.empty()) return;
  CdcWaiter* next = waiters_.front();
  // Signalled under its mutex: once unlocked the waiter may run on and free it.
  std::lock_guard<std::mutex> granted(next->mutex);
  next->granted = true;
  next->ready.notify_one();
}

int cdc_api::open_port() {
  std::lock_guard<std::mutex> lock(port_mutex_);
  if (port_ && port_->is_open()) return 0;
  port_.reset();  // a port found closed is replaced
  port_ = open_dongle_port();
  if (port_) return 0;
  std::cout << "cannot find devices" << std::endl;
  return -1;
}

// The first of the dongle's ports, or null (with the serial layer's text on
// standard error when opening it failed).
std::shared_ptr<serial::SerialPort> cdc_api::open_dongle_port() {
  for (const serial::PortInfo& info : env_.serial_ports()) {
    // Only the first matching port is tried; if opening it fails, null is returned without trying
    // later ones.
    if (!is_dongle(info)) continue;
    std::string error;
    std::shared_ptr<serial::SerialPort> port = env_.open_serial_port(info.port, dongle_settings(), &error);
    try {
      if (port) port->set_baud_rate(kBaudRate);
    } catch (const std::exception& e) {
      error = e.what();
      port.reset();
    }
    if (!port) std::cerr << error << std::endl;
    return port;
  }
  return nullptr;
}

std::shared_ptr<serial::SerialPort> cdc_api::current_port() {
  std::lock_guard<std::mutex> lock(port_mutex_);
  return port_;
}

int cdc_api::read(uint8_t* buffer, size_t count) {
  const auto port = current_port();
  if (!port) return -1;
  try {
    return static_cast<int>(port->read(buffer, count));
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return -1;
  }
}

int cdc_api::write(const uint8_t* data, size_t count) {
  const auto port = current_port();
  if (!port) return -1;
  try {
    return static_cast<int>(port->write(data, count));
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return -1;
  }
}

int cdc_api::close_port() {
  std::shared_ptr<serial::SerialPort> port;
  {
    std::lock_guard<std::mutex> lock(port_mutex_);
    // The port is taken out under the lock but closed outside it, so a slow close never holds up
    // current_port.
    port.swap(port_);
  }
  if (!port) return 0;
  try {
    port->close();
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  }
  return 0;
}

uint8_t cdc_api::next_sequence() { return static_cast<uint8_t>(++sequence_); }

CdcPortOwnership::CdcPortOwnership(ITovinCDCApi* api) : api_(api) {
  switch (api_->enqueue_waiter(&waiter_)) {
    case ITovinCDCApi::Enqueued::kOwner:
      owned_ = true;
      break;
    case ITovinCDCApi::Enqueued::kMustWait: {
      std::unique_lock<std::mutex> lock(waiter_.mutex);
      // Blocks until release_owner sets granted; the predicate keeps a spurious wake-up from
      // making this object an owner.
      waiter_.ready.wait(lock, [this] { return waiter_.granted; });
      owned_ = true;
      break;
    }
    case ITovinCDCApi::Enqueued::kBusy:
      break;
  }
}

CdcPortOwnership::~CdcPortOwnership() {
  // An ownership that got kBusy never entered the queue, so it must not pop another party's
  // waiter.
  if (owned_) api_->release_owner();
}
