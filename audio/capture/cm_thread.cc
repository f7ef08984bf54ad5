#include "audio/capture/cm_thread.h"

#include <chrono>
#include <iostream>
#include <system_error>

CCmThread::~CCmThread() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  if (!thread_.joinable()) return;
  if (is_own_thread()) {
    // Destroyed by its own run: nobody can wait; the epilogue only touches
    // the shared state.
    thread_.detach();
    return;
  }
  stop_requested_ = true;
  state_->ended.wait(lock, [this] { return !state_->running; });
  thread_.join();
}

bool CCmThread::start_thread() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->running) return false;
  // A run that ended on its own is only waiting to be joined.
  if (thread_.joinable()) thread_.join();
  stop_requested_ = false;
  state_->running = true;
  try {
    thread_ = std::thread([this, state = state_] { entry(state); });
  } catch (const std::system_error& e) {
    std::cerr << e.what() << '\n';
    state_->running = false;
    return false;
  }
  return true;
}

bool CCmThread::stop_thread(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  if (!thread_.joinable()) return true;
  if (is_own_thread()) {
    // Waiting for oneself can only time out.
    if (timeout_ms != kInfinite) stop_requested_ = true;
    return false;
  }
  stop_requested_ = true;
  const auto ended = [this] { return !state_->running; };
  if (timeout_ms == kInfinite) {
    state_->ended.wait(lock, ended);
  } else if (!state_->ended.wait_for(lock, std::chrono::milliseconds(timeout_ms), ended)) {
    // The run goes on until it notices the request; the next stop_thread
    // or the destructor collects it.
    return false;
  }
  thread_.join();
  return true;
}

void CCmThread::entry(const std::shared_ptr<RunState>& state) {
  try {
    run();
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
  }
  std::lock_guard<std::mutex> lock(state->mutex);
  state->running = false;
  state->ended.notify_all();
}
