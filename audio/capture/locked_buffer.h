#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "audio/capture/memory_buffer.h"

// The byte queue of a sound source behind its own lock: the capture side
// appends, consumers pull fixed-size chunks and may wait for them. Every
// method is safe from any thread.
class LockedBuffer {
 public:
  enum class Outcome {
    kTaken,      // `size` bytes moved to `out`
    kTooLittle,  // `size` or fewer bytes buffered; nothing moved
    kInvalid,    // no `out` or a `size` below 1; nothing moved
  };
  struct ChunkRead {
    Outcome outcome;
    int buffered;  // bytes held after the call
  };

  // Moves exactly `size` bytes to `out` when more than `size` are held, so
  // that the consumer never drains the queue to the last byte. `*got`
  // (when given) becomes `size` on success and 0 otherwise.
  ChunkRead read_chunk(unsigned char* out, int size, int* got);

  // Waits until read_chunk(size) would take its bytes, `timeout` passes or
  // wake() is called; true when the bytes are there.
  bool wait_for_chunk(int size, std::chrono::milliseconds timeout);
  // Ends the wait in progress, or the next one when none is.
  void wake();

  // Runs `f(buffer)` under the lock and returns its result; a waiting
  // consumer then looks at the buffer again.
  template <class F>
  auto locked(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    const NotifyOnExit notify{changed_};
    return f(buffer_);
  }

 private:
  struct NotifyOnExit {
    std::condition_variable& changed;
    ~NotifyOnExit() { changed.notify_all(); }
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  CMemoryBuffer buffer_;      // guarded by mutex_
  bool wake_pending_ = false;  // guarded by mutex_
};
