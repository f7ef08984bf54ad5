#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/serial_errors.h"

// A serial port (a tty device) in raw mode with Windows-style time-outs:
// a read or write gives up when its total time-out runs out and returns
// what it managed. Failures throw the exceptions of serial_errors.h;
// a wrong setting throws std::invalid_argument.
namespace serial {

enum class Parity { kNone, kOdd, kEven, kMark, kSpace };
enum class StopBits { kOne, kOnePointFive, kTwo };
enum class FlowControl { kNone, kSoftware, kHardware };

struct Timeouts {
  static constexpr uint32_t kDisabled = 0xFFFFFFFFu;
  uint32_t inter_byte = kDisabled;  // gap allowed between bytes of one read
  uint32_t read_constant = 0;       // total read time-out: constant +
  uint32_t read_multiplier = 0;     //   multiplier x bytes asked for (ms)
  uint32_t write_constant = 0;
  uint32_t write_multiplier = 0;
};

struct PortSettings {
  uint32_t baud_rate = 9600;
  int byte_size = 8;  // 5 to 8
  Parity parity = Parity::kNone;
  StopBits stop_bits = StopBits::kOne;
  FlowControl flow_control = FlowControl::kNone;
  Timeouts timeouts;
};

// Thread rules: read and write may run on different threads at once (each
// kind is serialised by its own mutex); open, close and the setters take
// both, so a close waits for a read or write in progress to end.
class SerialPort {
 public:
  // Opens at once when `name` is not empty.
  SerialPort(const std::string& name, const PortSettings& settings);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  void open();
  bool is_open() const;
  void close();
  // Applies at once when open.
  void set_baud_rate(uint32_t baud_rate);
  void set_timeouts(const Timeouts& timeouts);

  // Up to `count` bytes; fewer (maybe 0) when the time-out runs out.
  size_t read(uint8_t* buffer, size_t count);
  // The bytes written within the time-out.
  size_t write(const uint8_t* data, size_t count);

 private:
  void apply_settings();
  void close_descriptor();

  const std::string name_;
  PortSettings settings_;
  int fd_ = -1;  // guarded by read_mutex_ and write_mutex_ together
  mutable std::mutex read_mutex_;
  mutable std::mutex write_mutex_;
};

}  // namespace serial
