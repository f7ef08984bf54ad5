/*
 * Turns a simulator "watch" connection into device arrivals and removals.
 * create_pensim_device_monitor connects, sends the watch request and hands the descriptor to the
 * monitor, which then owns it and closes it when destroyed. The caller waits on fd() and calls
 * read_changes when it is readable, which drains every message already waiting without blocking.
 */
#include <unistd.h>

#include "platform/sim/pensim_env.h"
#include "platform/sim/pensim_link.h"

namespace platform {
namespace {

// Device changes as the simulated pen announces them on a "watch"
// connection.
class PensimDeviceMonitor final : public DeviceMonitor {
 public:
  explicit PensimDeviceMonitor(int fd) : fd_(fd) {}
  ~PensimDeviceMonitor() override { close(fd_); }

  int fd() const override { return fd_; }

  std::vector<DeviceChange> read_changes() override {
    std::vector<DeviceChange> changes;
    bool closed = false;
    // A zero timeout makes receive_message poll without waiting, so the loop ends as soon as
    // nothing is pending; a peer that has gone returns an empty string with closed set, which also
    // ends it.
    while (auto message = pensim_link::receive_message(fd_, 0, &closed)) {
      if (closed) break;
      add_change(*message, &changes);
    }
    return changes;
  }

 private:
  static void add_change(const std::string& message, std::vector<DeviceChange>* out) {
    const std::string arrival = pensim_link::kArrival, removal = pensim_link::kRemoval;
    // rfind at position 0 is a prefix test: "arrival pen0" gives an arrival of "pen0", and a
    // message with neither prefix is dropped.
    if (message.rfind(arrival, 0) == 0) {
      out->push_back({DeviceChange::Kind::kArrival, message.substr(arrival.size())});
    } else if (message.rfind(removal, 0) == 0) {
      out->push_back({DeviceChange::Kind::kRemoval, message.substr(removal.size())});
    }
  }

  const int fd_;
};

}  // namespace

std::unique_ptr<DeviceMonitor> create_pensim_device_monitor(const std::string& socket_path) {
  const int fd = pensim_link::connect_to(socket_path);
  if (fd < 0) return nullptr;
  // No monitor owns the descriptor yet, so a failed send closes it here.
  if (!pensim_link::send_message(fd, pensim_link::kWatch)) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<PensimDeviceMonitor>(fd);
}

}  // namespace platform
