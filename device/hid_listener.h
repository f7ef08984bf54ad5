#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "device/audio_block_assembler.h"
#include "device/hid_report.h"

// One delivery to a listener: a 64-byte report (kinds other than 1) or a
// 640-byte PCM frame (kind 1).
struct HidDelivery {
  uint16_t size = 0;
  uint8_t bytes[kPcmFrameBytes] = {};
};

// A party's subscription to the HID connection's reports of one kind,
// registered under the address of the condition variable its owner waits
// on. The owner allocates it and keeps it alive for as long as it is
// registered (unregister_listener returned true).
//
// Thread rule: `push`, `pop`, `pending` and `overflows` only with `*mutex`
// held. The connection pushes under `*mutex` and then notifies the
// condition variable; the owner waits with a predicate on `pending()` and
// pops every delivery in order, so none is torn, handled twice or lost
// unless the queue overflows, which is counted.
class HidListener {
 public:
  static constexpr size_t kCapacity = 32;

  HidListener(uint32_t kind, std::mutex* mutex) : kind(kind), mutex(mutex) {}
  HidListener(const HidListener&) = delete;
  HidListener& operator=(const HidListener&) = delete;

  const uint32_t kind;
  std::mutex* const mutex;

  // Appends a copy of `size` bytes (at most 640); false, and one more
  // overflow counted, when the queue is full.
  bool push(const uint8_t* bytes, size_t size);
  // Takes the oldest delivery; false when there is none.
  bool pop(HidDelivery& out);
  size_t pending() const { return count_; }
  // Drops every pending delivery (a new owner thread starts clean).
  void clear() { head_ = count_ = 0; }
  // Deliveries dropped because the queue was full, since creation.
  uint64_t overflows() const { return overflows_; }

 private:
  HidDelivery ring_[kCapacity];
  size_t head_ = 0;
  size_t count_ = 0;
  uint64_t overflows_ = 0;
};
