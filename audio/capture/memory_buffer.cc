/*
 * Keeps a byte queue in one heap block: append copies new bytes to the end, and take copies from
 * the front and shifts the rest down. The block grows only on append, and a chunk that would push
 * the size past 65536 bytes is dropped whole.
 */
#include "audio/capture/memory_buffer.h"

#include <algorithm>
#include <cstring>

CMemoryBuffer::~CMemoryBuffer() { delete[] data_; }

void CMemoryBuffer::append(const void* data, int32_t n) {
  if (!data || n < 1) return;
  // 64-bit sum: a huge n must not wrap below the cap.
  const int64_t total = int64_t{size_} + n;
  // For example, 65000 held plus 640 gives 65640, so the 640 bytes are dropped and the queue is
  // unchanged.
  if (total > kMaxSize) return;
  if (total > capacity_) {
    // The new block is exactly total bytes, so each growth copies all held bytes once.
    auto* grown = new uint8_t[total]();
    if (size_ > 0) std::memcpy(grown, data_, size_);
    delete[] data_;
    data_ = grown;
    capacity_ = static_cast<int32_t>(total);
  }
  std::memcpy(data_ + size_, data, n);
  size_ = static_cast<int32_t>(total);
}

int32_t CMemoryBuffer::take(void* out, int32_t n) {
  const int32_t k = std::min(size_, n);
  if (k < 1 || !out) return 0;
  std::memcpy(out, data_, k);
  // The ranges overlap, so memmove is needed here rather than memcpy.
  std::memmove(data_, data_ + k, size_ - k);
  size_ -= k;
  return k;
}

void CMemoryBuffer::reserve(int32_t capacity) {
  clear();
  if (capacity < 1) return;
  data_ = new uint8_t[capacity]();
  capacity_ = capacity;
}

void CMemoryBuffer::clear() {
  delete[] data_;
  data_ = nullptr;
  size_ = capacity_ = 0;
}
