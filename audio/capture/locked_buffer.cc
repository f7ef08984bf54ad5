#include "audio/capture/locked_buffer.h"

LockedBuffer::ChunkRead LockedBuffer::read_chunk(unsigned char* out, int size, int* got) {
  if (got) *got = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  // The check and the take share one lock, so a concurrent stop cannot
  // empty the queue between them.
  if (!out || size < 1) return {Outcome::kInvalid, buffer_.size()};
  if (buffer_.size() <= size) return {Outcome::kTooLittle, buffer_.size()};
  buffer_.take(out, size);
  if (got) *got = size;
  return {Outcome::kTaken, buffer_.size()};
}

bool LockedBuffer::wait_for_chunk(int size, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return wake_pending_ || buffer_.size() > size; });
  // A wake-up is for one wait only: the next one waits for data again.
  wake_pending_ = false;
  return buffer_.size() > size;
}

void LockedBuffer::wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_pending_ = true;
  changed_.notify_all();
}
