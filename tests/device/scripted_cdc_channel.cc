/*
 * Implements the scripted channel and the builders for device frames. Each builder starts from a
 * 512-byte zero frame with the type in byte 0 (0x11 for replies, 0x12 for data and listing
 * entries, 0x13 for the end, 0x5A for junk) and writes its fields at fixed offsets. Integers go in
 * little-endian through put_i32, and text goes in through put_text. read hands out the queued
 * replies in order and then the endless frame, and every call moves the clock on.
 */
#include "tests/device/scripted_cdc_channel.h"

#include <algorithm>

// Never blocks. A busy queue answers kBusy without counting, and otherwise the caller is counted
// and made owner at once.
ITovinCDCApi::Enqueued ScriptedCdcChannel::enqueue_waiter(CdcWaiter*) {
  if (queue_busy) return Enqueued::kBusy;
  ++enqueued;
  return Enqueued::kOwner;
}

void ScriptedCdcChannel::release_owner() { ++released; }

int ScriptedCdcChannel::read(uint8_t* buffer, size_t count) {
  ++reads;
  clock_ms += ms_per_read;
  // Even when nothing is left to return, the read is counted and the clock advances, so timeouts
  // measured with now_ms still expire.
  if (replies.empty() && endless.empty()) return 0;
  Bytes frame = endless;
  if (!replies.empty()) {
    frame = std::move(replies.front());
    replies.pop_front();
  }
  // A frame longer than count is cut, and its rest is dropped rather than kept for the next read:
  // a 512-byte frame read with count 64 yields 64 bytes and loses 448.
  const size_t n = std::min(count, frame.size());
  std::copy_n(frame.begin(), n, buffer);
  return static_cast<int>(n);
}

int ScriptedCdcChannel::write(const uint8_t* data, size_t count) {
  // writes_that_succeed 0 fails every write, a positive value counts down, and -1 is never
  // decremented, so writes never fail. With 2, two writes are recorded and the third returns -1
  // unrecorded.
  if (writes_that_succeed == 0) return -1;
  if (writes_that_succeed > 0) --writes_that_succeed;
  written.emplace_back(data, data + count);
  if (on_write) on_write(written.back());
  return static_cast<int>(count);
}

// Little-endian, lowest byte first: 0x01020304 at offset 67 gives bytes 04 03 02 01 at 67..70. The
// cast to uint32_t first keeps the shifts defined for negative values.
void put_i32(Bytes* frame, size_t at, int32_t value) {
  for (size_t i = 0; i < 4; ++i) {
    (*frame)[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  }
}

// Adds no terminator, so the bytes after the text stay as they were, which is zero in a fresh
// frame.
void put_text(Bytes* frame, size_t at, const std::string& text) {
  std::copy(text.begin(), text.end(), frame->begin() + static_cast<long>(at));
}

namespace {
Bytes frame_of_type(uint8_t type) {
  Bytes frame(512, 0);
  frame[0] = type;
  return frame;
}
}  // namespace

Bytes reply_frame() { return frame_of_type(0x11); }

// The path starts at offset 3 and the result code sits at 67.
Bytes path_reply(const std::string& path, uint8_t code) {
  Bytes frame = reply_frame();
  put_text(&frame, 3, path);
  frame[67] = code;
  return frame;
}

// Same path field as path_reply, then start at 67..70, size at 71..74 and the result code at 75.
Bytes transfer_reply(const std::string& path, int32_t start, int32_t size, uint8_t code) {
  Bytes frame = reply_frame();
  put_text(&frame, 3, path);
  put_i32(&frame, 67, start);
  put_i32(&frame, 71, size);
  frame[75] = code;
  return frame;
}

// exist at 3, attrib at 4, name from 5, size at 29..32, code at 33.
Bytes info_reply(uint8_t exist, uint8_t attrib, const std::string& name, int32_t size,
                 uint8_t code) {
  Bytes frame = reply_frame();
  frame[3] = exist;
  frame[4] = attrib;
  put_text(&frame, 5, name);
  put_i32(&frame, 29, size);
  frame[33] = code;
  return frame;
}

Bytes pair_reply(uint8_t code) {
  Bytes frame = reply_frame();
  frame[3] = code;
  return frame;
}

// The payload length goes into bytes 2..3, low byte first, and the payload starts at 4. For 300
// bytes, frame[2] is 0x2C and frame[3] is 0x01.
Bytes data_frame(const Bytes& data) {
  Bytes frame = frame_of_type(0x12);
  frame[2] = static_cast<uint8_t>(data.size());
  frame[3] = static_cast<uint8_t>(data.size() >> 8);
  std::copy(data.begin(), data.end(), frame.begin() + 4);
  return frame;
}

// A listing entry reuses the data type with a fixed length of 30; byte 3 stays zero and the entry
// itself begins at 4.
Bytes entry_frame(uint8_t exist, uint8_t attrib, const std::string& name, int32_t size) {
  Bytes frame = frame_of_type(0x12);
  frame[2] = 30;
  frame[4] = exist;
  frame[5] = attrib;
  put_text(&frame, 6, name);
  put_i32(&frame, 30, size);
  return frame;
}

Bytes end_frame() { return frame_of_type(0x13); }

Bytes junk_frame() { return frame_of_type(0x5A); }

// Each byte is seed + 7i + i/251, truncated to 8 bits. With seed 0 this gives 0, 7, 14, …, and at
// i = 251 it gives (1757 + 1) mod 256 = 222.
Bytes pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}
