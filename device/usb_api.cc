#include "device/usb_api.h"

#include <system_error>
#include <utility>

#include "device/bounded_lock.h"
#include "log/log_line.h"
#include "platform/process.h"

namespace {
constexpr int kRegistryTries = 5;
constexpr std::chrono::microseconds kRegistryPause{1500};
constexpr int kWriteTries = 10;
constexpr std::chrono::microseconds kCommandSpacing{150};

void no_action() {}
}  // namespace

usb_api::usb_api(const HidLibrary& library, UsbApiSettings settings)
    : library_(library), settings_(settings) {}

usb_api::~usb_api() {
  stop_threads();
  std::thread reader, audio;
  {
    std::lock_guard<std::mutex> lock(threads_mutex_);
    reader = std::move(reader_);
    audio = std::move(audio_);
  }
  if (reader.joinable()) reader.join();
  if (audio.joinable()) audio.join();
}

void usb_api::register_listener(std::condition_variable* key, HidListener* listener) {
  // A record without a mutex or a key is kept, as given, among the general
  // listeners; delivery stops at it with a log line.
  const bool audio = listener && listener->mutex && listener->kind == kListenerAudio;
  if (audio) audio_wanted_ = true;
  std::mutex& mutex = audio ? audio_mutex_ : general_mutex_;
  auto lock = lock_with_retries(mutex, kRegistryTries, kRegistryPause, no_action);
  if (!lock) return;
  (audio ? audio_listeners_ : general_listeners_)[key] = listener;
}

bool usb_api::unregister_listener(std::condition_variable* key) {
  bool last_audio_left = false;
  {
    auto lock = lock_with_retries(audio_mutex_, kRegistryTries, kRegistryPause, no_action);
    if (!lock) return false;
    const auto found = audio_listeners_.find(key);
    if (found != audio_listeners_.end()) {
      audio_listeners_.erase(found);
      last_audio_left = audio_listeners_.empty();
    }
  }
  bool general_remains = false;
  {
    auto lock = lock_with_retries(general_mutex_, kRegistryTries, kRegistryPause, no_action);
    if (!lock) return false;
    general_listeners_.erase(key);
    general_remains = !general_listeners_.empty();
  }
  // Sent with no registry lock held: a listener may send while holding its
  // own mutex, which deliveries take inside the registry locks.
  if (last_audio_left && general_remains) send_command(stop_audio_command());
  return true;
}

void usb_api::start_threads() {
  // Shared with the new threads, so that a handle is still ours to join
  // (without the lock, which an ending reader takes) if a start fails.
  std::shared_ptr<std::thread> previous_reader, previous_audio;
  bool reader_started = false;
  {
    std::lock_guard<std::mutex> lock(threads_mutex_);
    if (running_) return;
    running_ = true;
    const uint64_t generation = ++generation_;
    wake_pauses();
    // Each new thread first waits for the one it replaces, which ends
    // promptly now that the generation has moved on.
    previous_reader = std::make_shared<std::thread>(std::move(reader_));
    previous_audio = std::make_shared<std::thread>(std::move(audio_));
    try {
      reader_ = std::thread([this, generation, previous = previous_reader] {
        if (previous->joinable()) previous->join();
        reader_main(generation);
      });
      audio_ = std::thread([this, generation, previous = previous_audio] {
        if (previous->joinable()) previous->join();
        audio_main(generation);
      });
      return;
    } catch (const std::system_error& e) {
      LogLine(kLogError) << "cannot start hid threads: " << e.what();
      running_ = false;
      reader_started = reader_.joinable();
    }
  }
  if (!reader_started && previous_reader->joinable()) previous_reader->join();
  if (previous_audio->joinable()) previous_audio->join();
}

void usb_api::stop_threads() {
  running_ = false;
  wake_pauses();
}

void usb_api::reset_listeners() {
  stop_threads();
  std::unique_lock<std::mutex> lock(general_mutex_, std::try_to_lock);
  if (lock) general_listeners_.clear();
}

void usb_api::send_command(HidCommand command) {
  if (!running_ || !device_) return;
  auto lock = lock_with_retries(write_mutex_, kWriteTries, settings_.write_retry_pause, no_action);
  if (!lock) {
    LogLine(kLogInfo) << "write hid error! exit 117";
    platform::terminate_process(117);
  }
  uint8_t report[kOutputReportSize];
  build_output_report(command, report);
  // The reader closes the device under this lock, so it is open or gone.
  if (hid_device* device = device_) library_.write(device, report, sizeof(report));
  std::this_thread::sleep_for(kCommandSpacing);
}

bool usb_api::should_run(uint64_t generation) const {
  return running_ && generation_ == generation;
}

bool usb_api::pause_while_running(uint64_t generation, std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(pause_mutex_);
  return !pause_wake_.wait_for(lock, duration, [&] { return !should_run(generation); });
}

void usb_api::wake_pauses() {
  { std::lock_guard<std::mutex> lock(pause_mutex_); }
  pause_wake_.notify_all();
}

ITovinUSBApi* get_usb_api() {
  static usb_api* api = new usb_api(hid_library());
  return api;
}
