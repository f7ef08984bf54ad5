#pragma once
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tools/pensim/store_frames.h"

namespace pensim {

// The dongle's CDC serial port, pensim's side of it in raw mode, read and
// written in whole frames. Either a pseudo-terminal: the service opens its
// slave side (`path()`) as it would open the real port, and destroying the
// port closes the master, which hangs the slave up (the service's reads
// then end and its writes fail, as when the dongle is pulled out). Or the
// gadget side of a USB serial function (a ttyGS node), whose other side is
// the kernel's cdc_acm port.
// Not thread-safe; pensim's loop thread only. Nothing here blocks.
class SerialPort {
 public:
  // A new port; null with the reason in `error`.
  static std::unique_ptr<SerialPort> open(std::string* error);
  // The existing tty `path` (a gadget's ttyGS node); null with the reason
  // in `error`.
  static std::unique_ptr<SerialPort> open_tty(const std::string& path, std::string* error);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  const std::string& path() const { return path_; }
  int fd() const { return master_; }  // to poll for reading, and writing when `has_output`

  // Reads what has arrived; every complete 512-byte frame is appended to
  // `frames` and a trailing part is kept for the next call.
  void read_frames(std::vector<Frame>* frames);
  // Queues a frame and sends as much as the port takes now.
  void send(const Frame& frame);
  // Sends more of the queue (call when the port is writable).
  void flush();
  bool has_output() const { return !output_.empty(); }

 private:
  SerialPort(int master, int keeper, std::string path)
      : master_(master), keeper_(keeper), path_(std::move(path)) {}

  int master_;
  // pensim's own handle on the slave side, so that the master does not see
  // a hang-up (and poll does not spin) while the service has the port
  // closed; -1 for a gadget's port.
  int keeper_;
  std::string path_;
  std::vector<uint8_t> partial_;
  std::deque<Frame> output_;
  size_t output_offset_ = 0;  // bytes of output_.front() already sent
};

}  // namespace pensim
