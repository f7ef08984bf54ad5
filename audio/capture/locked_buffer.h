#pragma once
#include <cstdint>
#include <mutex>

#include "audio/capture/memory_buffer.h"

// The byte queue of a sound source behind its own lock: the capture side
// appends, consumers pull fixed-size chunks. Every method is safe from any
// thread.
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

  // Runs `f(buffer)` under the lock and returns its result.
  template <class F>
  auto locked(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return f(buffer_);
  }

 private:
  std::mutex mutex_;
  CMemoryBuffer buffer_;  // guarded by mutex_
};
