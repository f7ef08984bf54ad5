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
