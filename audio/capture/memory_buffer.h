#pragma once
#include <cstdint>

// A byte queue that never holds more than 65536 bytes: a chunk that would
// pass the cap is dropped whole and the older bytes stay. Storage grows to
// exactly the size needed. Not thread-safe: the owner locks.
class CMemoryBuffer {
 public:
  static constexpr int32_t kMaxSize = 65536;

  CMemoryBuffer() = default;
  ~CMemoryBuffer();
  CMemoryBuffer(const CMemoryBuffer&) = delete;
  CMemoryBuffer& operator=(const CMemoryBuffer&) = delete;

  void append(const void* data, int32_t n);
  // Moves up to `n` of the oldest bytes to `out`; returns how many (0 when
  // empty).
  int32_t take(void* out, int32_t n);
  // Drops everything and makes room for `capacity` bytes.
  void reserve(int32_t capacity);
  // Drops everything and frees the storage.
  void clear();

  int32_t size() const { return size_; }
  int32_t capacity() const { return capacity_; }

 private:
  uint8_t* data_ = nullptr;
  int32_t size_ = 0;
  int32_t capacity_ = 0;
};
