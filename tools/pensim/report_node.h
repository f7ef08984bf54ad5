#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace pensim {

// The gadget side of one HID function (a /dev/hidgN node): what is written
// is an input report for the host, what is read an output report from it.
// The kernel takes one input report at a time and only while the host
// polls, so reports wait here, a bounded number of them; past the bound the
// newest is dropped, as a radio drops what it cannot send.
// Not thread-safe; pensim's loop thread only. Nothing here blocks.
class ReportNode {
 public:
  static constexpr size_t kMaxWaiting = 64;

  // Opens `path`; null with the reason in `error`.
  static std::unique_ptr<ReportNode> open(const std::string& path, std::string* error);
  ~ReportNode();
  ReportNode(const ReportNode&) = delete;
  ReportNode& operator=(const ReportNode&) = delete;

  int fd() const { return fd_; }  // to poll for reading, and writing when `has_output`
  // One output report into `buffer`: its size, 0 when none is there, -1
  // when the node has failed.
  ssize_t read(uint8_t* buffer, size_t size);
  // Queues an input report and hands the host what it takes now.
  void send(const uint8_t* data, size_t size);
  // Hands on more of the queue (call when the node is writable).
  void flush();
  bool has_output() const { return !output_.empty(); }

 private:
  explicit ReportNode(int fd) : fd_(fd) {}

  const int fd_;
  std::deque<std::vector<uint8_t>> output_;
};

}  // namespace pensim
