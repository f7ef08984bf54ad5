#include "device/usb_api.h"

#include <system_error>
#include <thread>
#include <utility>

#include "device/bounded_lock.h"
#include "log/log_line.h"

namespace {
constexpr int kRegistryTries = 5;
constexpr std::chrono::microseconds kRegistryPause{1500};
// Commands that may wait for their turn; a burst beyond them has already
// waited long enough.
constexpr size_t kMaxWaitingCommands = 64;
constexpr std::chrono::microseconds kCommandSpacing{150};

void no_action() {}
}  // namespace

usb_api::usb_api(platform::Env& env, UsbApiSettings settings)
    : env_(env), settings_(settings), write_turns_(kMaxWaitingCommands, settings.write_stuck_after) {}

usb_api::~usb_api() {
  stop_threads();
  std::unique_lock<std::mutex> lock(threads_mutex_);
  threads_changed_.wait(lock, [&] { return threads_alive_ == 0; });
}

void usb_api::register_listener(std::condition_variable* key, HidListener* listener) {
  // A record that is missing (or lacks its mutex) is kept as given; the
  // delivery that reaches it stops there with a log line.
  const bool audio = listener && listener->kind == kListenerAudio;
  if (audio) audio_wanted_ = true;
  std::mutex& mutex = audio ? audio_mutex_ : general_mutex_;
  auto lock = lock_with_retries(mutex, kRegistryTries, kRegistryPause, no_action);
  if (!lock) return;
  (audio ? audio_listeners_ : general_listeners_)[key] = listener;
}

bool usb_api::unregister_listener(std::condition_variable* key) {
  bool was_audio = false;
  bool last_audio_left = false;
  {
    auto lock = lock_with_retries(audio_mutex_, kRegistryTries, kRegistryPause, no_action);
    if (!lock) return false;
    const auto found = audio_listeners_.find(key);
    if (found != audio_listeners_.end()) {
      audio_listeners_.erase(found);
      was_audio = true;
      last_audio_left = audio_listeners_.empty();
    }
  }
  auto lock = lock_with_retries(general_mutex_, kRegistryTries, kRegistryPause, no_action);
  if (!lock) return !was_audio;
  if (!was_audio) {
    general_listeners_.erase(key);
    return true;
  }
  const bool general_remains = !general_listeners_.empty();
  lock.unlock();
  // Sent with no registry lock held: a listener may send while holding its
  // own mutex, which deliveries take inside the registry locks.
  if (last_audio_left && general_remains) send_command(stop_audio_command());
  return true;
}

void usb_api::start_threads() {
  std::lock_guard<std::mutex> lock(threads_mutex_);
  if (running_) return;
  running_ = true;
  const uint64_t generation = ++generation_;
  wake_pauses();
  launch(generation, &usb_api::reader_busy_, &usb_api::reader_main);
  launch(generation, &usb_api::audio_busy_, &usb_api::audio_main);
}

void usb_api::launch(uint64_t generation, bool usb_api::*busy,
                     void (usb_api::*body)(uint64_t)) {
  try {
    std::thread([this, generation, busy, body] { run_in_turn(generation, busy, body); }).detach();
    ++threads_alive_;
  } catch (const std::system_error& e) {
    LogLine(kLogError) << "cannot start a hid thread: " << e.what();
    running_ = false;
  }
}

void usb_api::run_in_turn(uint64_t generation, bool usb_api::*busy,
                          void (usb_api::*body)(uint64_t)) {
  {
    // The thread this one replaces ends promptly now that the generation
    // has moved on.
    std::unique_lock<std::mutex> lock(threads_mutex_);
    threads_changed_.wait(lock, [&] { return !(this->*busy); });
    this->*busy = true;
  }
  // A thread whose generation was replaced while it waited has nothing to do.
  if (should_run(generation)) (this->*body)(generation);
  if (busy == &usb_api::reader_busy_ && end_run(generation)) {
    // A reader that ends by itself (the device went away) ends the audio
    // thread too, which would otherwise wait for reports that cannot come.
    // Woken with no lock held; this thread still counts as alive, so the
    // connection is still there.
    wake_waits();
  }
  std::lock_guard<std::mutex> lock(threads_mutex_);
  this->*busy = false;
  --threads_alive_;
  threads_changed_.notify_all();
}

bool usb_api::end_run(uint64_t generation) {
  std::lock_guard<std::mutex> lock(threads_mutex_);
  if (generation_ != generation) return false;  // a newer run goes on
  running_ = false;
  return true;
}

void usb_api::stop_threads() {
  running_ = false;
  wake_waits();
}

void usb_api::reset_listeners() {
  stop_threads();
  std::unique_lock<std::mutex> lock(general_mutex_, std::try_to_lock);
  if (lock) general_listeners_.clear();
}

void usb_api::send_command(HidCommand command) {
  if (!running_ || !device_) return;
  switch (write_turns_.take()) {
    case WriteTurns::kGranted:
      break;
    case WriteTurns::kFull:
      LogLine(kLogWarning) << "hid write queue full: command " << (command.code & 0xFF)
                           << " dropped";
      return;
    case WriteTurns::kStuck:
      LogLine(kLogInfo) << "write hid error! exit 117";
      env_.exit_process(117);
      return;
  }
  write_report(command);
  write_turns_.give_back();
}

void usb_api::write_report(const HidCommand& command) {
  uint8_t report[kOutputReportSize];
  build_output_report(command, report);
  // The reader closes the device under this lock, so it is open or gone.
  std::lock_guard<std::mutex> lock(write_mutex_);
  if (platform::HidDevice* device = device_) device->write(report, sizeof(report));
  std::this_thread::sleep_for(kCommandSpacing);
}

bool usb_api::should_run(uint64_t generation) const {
  return running_ && generation_ == generation;
}

bool usb_api::pause_while_running(uint64_t generation, std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(pause_mutex_);
  return !pause_wake_.wait_for(lock, duration, [&] { return !should_run(generation); });
}

// Each mutex is passed once so that a thread between testing its predicate
// and starting to wait cannot miss the wake-up.
void usb_api::wake_pauses() {
  { std::lock_guard<std::mutex> lock(pause_mutex_); }
  pause_wake_.notify_all();
}

void usb_api::wake_waits() {
  wake_pauses();
  { std::lock_guard<std::mutex> lock(queue_mutex_); }
  queue_filled_.notify_all();
}
