// The reader thread: opens the dongle, then reads its reports and routes
// them until told to stop or until the device goes away.
#include <cstring>

#include "device/bounded_lock.h"
#include "device/hid_interface_choice.h"
#include "device/pen_protocol.h"
#include "device/usb_api.h"
#include "log/log_line.h"

namespace {
using pen_protocol::kProductId;
using pen_protocol::kVendorId;
// Enumeration makes three tries and pauses after each failed one. With the default 300 ms pause, a
// missing dongle is reported after three enumerations and 900 ms of pauses.
constexpr int kEnumerateTries = 3;
constexpr int kQueueTries = 5;
constexpr int kMaxQueueFailures = 100;
constexpr std::chrono::microseconds kQueuePause{50};
}  // namespace

// The reader makes one attempt per run. If the open fails or the device goes away, a new
// start_threads is needed. close_device always runs, so device_ is cleared even when nothing was
// opened.
void usb_api::reader_main(uint64_t generation) {
  env_.hid().init();
  std::unique_ptr<platform::HidDevice> device;
  if (pause_while_running(generation, settings_.initial_wait)) {
    device = connect(generation);
    if (device) read_loop(generation, *device);
  }
  close_device(std::move(device));
}

std::unique_ptr<platform::HidDevice> usb_api::connect(uint64_t generation) {
  uint8_t link_report[kHidReportSize];
  std::unique_ptr<platform::HidDevice> device;
  // This reuses the path of an earlier run's successful open. If that open fails, the reader falls
  // back to enumerating.
  if (!device_path_.empty()) device = env_.hid().open(device_path_);
  if (!device) {
    const std::vector<platform::HidDeviceInfo> devices = enumerate(generation);
    if (devices.empty()) {
      // The run was stopped during the pauses, so no link failure is reported.
      if (!should_run(generation)) return nullptr;  // stopped while waiting
      LogLine(kLogInfo) << "cannot enumerate dev!";
      make_link_report(kReportLinkFailure, link_report);
      deliver_general(link_report);
      return nullptr;
    }
    device = open_report_interface(devices);
    if (!device) {
      LogLine(kLogInfo) << "cannot open dev!";
      make_link_report(kReportLinkFailure, link_report);
      deliver_general(link_report);
      return nullptr;
    }
  }
  // device_ is set before the success report goes out, so a listener reacting to it can already
  // send commands.
  device_ = device.get();
  LogLine(kLogInfo) << "hid init success!";
  make_link_report(kReportLinkSuccess, link_report);
  deliver_general(link_report);
  return device;
}

std::vector<platform::HidDeviceInfo> usb_api::enumerate(uint64_t generation) {
  for (int attempt = 1; attempt <= kEnumerateTries; ++attempt) {
    std::vector<platform::HidDeviceInfo> devices = env_.hid().enumerate(kVendorId, kProductId);
    if (!devices.empty()) return devices;
    if (!pause_while_running(generation, settings_.enumerate_pause)) return {};
  }
  return {};
}

std::unique_ptr<platform::HidDevice> usb_api::open_report_interface(
    const std::vector<platform::HidDeviceInfo>& devices) {
  for (const platform::HidDeviceInfo& entry : report_interfaces(devices)) {
    if (auto device = env_.hid().open(entry.path)) {
      // The path is remembered so that the next run can try it first.
      device_path_ = entry.path;
      return device;
    }
  }
  return nullptr;
}

void usb_api::read_loop(uint64_t generation, platform::HidDevice& device) {
  // Each read is bounded so that should_run is checked again at least once per read_timeout, 100
  // ms by default.
  const int timeout_ms = static_cast<int>(settings_.read_timeout.count());
  uint8_t report[kHidReportSize];
  while (should_run(generation)) {
    // Cleared every time, so that a short read never carries bytes of the
    // report before it.
    std::memset(report, 0, sizeof(report));
    const int got = device.read(report, sizeof(report), timeout_ms);
    if (got < 0) {
      // A failing read means the device is gone; reading on would only spin.
      LogLine(kLogInfo) << "hid read error, device gone";
      return;
    }
    // A return of 0 is a timeout. Type 0 is skipped, and so are types at or above
    // kFirstServiceReportType, which are the types the service makes itself.
    if (got < 1 || report[0] == 0 || report[0] >= kFirstServiceReportType) continue;
    if (report[0] == kReportAudio) {
      queue_audio_report(report);
    } else {
      deliver_general(report);
    }
  }
}

void usb_api::queue_audio_report(const uint8_t (&report)[kHidReportSize]) {
  // The stop command is sent from the reader thread, which waits for its write turn meanwhile.
  if (!audio_wanted_) {
    LogLine(kLogInfo) << "no audio thread stop audio!-2";
    send_command(stop_audio_command());
    return;
  }
  auto lock = lock_with_retries(queue_mutex_, kQueueTries, kQueuePause, [this] {
    if (++queue_failures_ > kMaxQueueFailures) {
      LogLine(kLogInfo) << "cannot read data_queue1! exit 115";
      env_.exit_process(115);
    }
  });
  if (!lock) return;
  queue_failures_ = 0;
  // A full queue means the audio thread has left 100 reports undrained; the new report is dropped.
  if (data_queue1_.count < kQueueCapacity) {
    std::memcpy(data_queue1_.reports[data_queue1_.count++], report, kHidReportSize);
    lock.unlock();
    queue_filled_.notify_one();
    return;
  }
  lock.unlock();
  LogLine(kLogInfo) << "data_queue1 full";
}

void usb_api::close_device(std::unique_ptr<platform::HidDevice> device) {
  // Under the write lock, so that no command is written to a device being
  // closed.
  std::lock_guard<std::mutex> lock(write_mutex_);
  // This is cleared under write_mutex_ before the device is destroyed. A writer has therefore
  // either finished writing or finds null.
  device_ = nullptr;
  device.reset();
}
