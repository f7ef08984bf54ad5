/*
 * A fixed ring of 32 deliveries that never allocates; push fills the slot after the last pending
 * one, and pop takes the slot at head_.
 */
#include "device/hid_listener.h"

#include <algorithm>
#include <cstring>

bool HidListener::push(const uint8_t* bytes, size_t size) {
  if (count_ == kCapacity) {
    ++overflows_;
    return false;
  }
  // With head_ 30 and count_ 5, the new delivery goes to slot (30 + 5) % 32 = 3.
  HidDelivery& slot = ring_[(head_ + count_) % kCapacity];
  slot.size = static_cast<uint16_t>(std::min(size, sizeof(slot.bytes)));
  std::memcpy(slot.bytes, bytes, slot.size);
  ++count_;
  return true;
}

bool HidListener::pop(HidDelivery& out) {
  if (count_ == 0) return false;
  out = ring_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  return true;
}
