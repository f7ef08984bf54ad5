/*
 * Wraps a gadget HID node's descriptor. A read returns one output report, or 0 when none waits.
 * Sent input reports queue in a deque, and flush writes them oldest first until the kernel refuses
 * with EAGAIN or EINTR.
 */
#include "tools/pensim/report_node.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace pensim {

std::unique_ptr<ReportNode> ReportNode::open(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<ReportNode>(new ReportNode(fd));
}

ReportNode::~ReportNode() { ::close(fd_); }

ssize_t ReportNode::read(uint8_t* buffer, size_t size) {
  const ssize_t n = ::read(fd_, buffer, size);
  if (n >= 0) return n;
  // A nonblocking read with nothing there, or an interrupted one, counts as no report rather than
  // a failure.
  return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

void ReportNode::send(const uint8_t* data, size_t size) {
  // At the bound the new report is discarded; reports already queued keep their place.
  if (output_.size() >= kMaxWaiting) return;
  output_.emplace_back(data, data + size);
  flush();
}

void ReportNode::flush() {
  while (!output_.empty()) {
    const std::vector<uint8_t>& report = output_.front();
    const ssize_t n = ::write(fd_, report.data(), report.size());
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;  // the host has not taken the last
    // A report is taken whole or not at all; one that fails is dropped.
    if (n < 0) std::cerr << "pensim: report dropped: " << std::strerror(errno) << std::endl;
    // Reached after a whole write or a hard error; either way the front report leaves the queue.
    output_.pop_front();
  }
}

}  // namespace pensim
