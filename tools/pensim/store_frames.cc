/*
 * Packs and unpacks the file store's frames. parse_request and data_payload read frames from the
 * service, and the builders produce the device's data, end, entry and reply frames at the offsets
 * the header lays out. Every builder starts from header, which returns a zero-filled frame, so any
 * field left unwritten stays zero and text shorter than its field ends with a zero byte.
 */
#include "tools/pensim/store_frames.h"

#include <algorithm>
#include <cstring>

#include "device/pen_protocol.h"

namespace pensim {
namespace {

using pen_protocol::kMaxFrameData;
using pen_protocol::kNameField;
using pen_protocol::kPathField;
using pen_protocol::StoreOp;

// Little-endian: bytes 01 02 00 00 give 0x0201, which is 513, and bytes ff ff ff ff give -1.
int32_t get_i32(const Frame& frame, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t{frame[at + i]} << (8 * i);
  return static_cast<int32_t>(v);
}

void put_i32(Frame* frame, size_t at, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (size_t i = 0; i < 4; ++i) (*frame)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A text field is zero-terminated when shorter than the field and fills it
// otherwise.
std::string get_text(const Frame& frame, size_t at, size_t field) {
  // Stops at the first zero or at the end of the field, so a path that fills all 64 bytes comes
  // back whole without a terminator.
  const auto begin = frame.begin() + at;
  return std::string(begin, std::find(begin, begin + field, 0));
}

void put_text(Frame* frame, size_t at, size_t field, const std::string& text) {
  // Copies at most field bytes and writes no terminator of its own; when the text is shorter, the
  // zero-filled frame supplies one.
  std::memcpy(frame->data() + at, text.data(), std::min(text.size(), field));
}

Frame header(uint8_t type, uint8_t sequence) {
  Frame frame{};
  frame[0] = type;
  frame[1] = sequence;
  return frame;
}

}  // namespace

StoreRequest parse_request(const Frame& frame) {
  StoreRequest request;
  request.op = frame[2];
  request.path = get_text(frame, 3, kPathField);
  // A rename's second path occupies the bytes of start, size and flag, so those stay 0 for it.
  if (request.op == static_cast<uint8_t>(StoreOp::kRename)) {
    request.second_path = get_text(frame, 67, kPathField);
    return request;
  }
  request.start = get_i32(frame, 67);
  request.size = get_i32(frame, 71);
  request.flag = frame[75];
  return request;
}

std::vector<uint8_t> data_payload(const Frame& frame) {
  // The length is bytes 2 and 3, little-endian, clamped: a length of 0x0400 (1024) yields 508
  // bytes.
  const size_t length = std::min<size_t>(frame[2] | frame[3] << 8, kMaxFrameData);
  return std::vector<uint8_t>(frame.begin() + 4, frame.begin() + 4 + length);
}

Frame data_frame(uint8_t sequence, const uint8_t* data, size_t size) {
  Frame frame = header(pen_protocol::kDataFrame, sequence);
  size = std::min(size, kMaxFrameData);
  frame[2] = static_cast<uint8_t>(size);
  frame[3] = static_cast<uint8_t>(size >> 8);
  if (size > 0) std::memcpy(frame.data() + 4, data, size);
  return frame;
}

Frame end_frame(uint8_t sequence) { return header(pen_protocol::kEndFrame, sequence); }

Frame entry_frame(uint8_t sequence, const StoreEntry& entry) {
  // Two flag bytes, the 24-byte name and the size make 30 bytes, which go into the length byte.
  constexpr size_t kRecordSize = 2 + kNameField + 4;
  Frame frame = header(pen_protocol::kDataFrame, sequence);
  frame[2] = kRecordSize;
  frame[4] = entry.exist ? 1 : 0;
  frame[5] = entry.attribute;
  put_text(&frame, 6, kNameField, entry.name);
  put_i32(&frame, 30, entry.size);
  return frame;
}

Frame reply_frame(uint8_t sequence, const StoreRequest& request, uint8_t code, int32_t start,
                  int32_t size, const StoreEntry& entry) {
  Frame frame = header(pen_protocol::kRequestFrame, sequence);
  frame[2] = request.op;
  // Each operation puts its code at a different offset; list, make folder and remove reach the
  // default case, and so does any other operation value.
  switch (static_cast<StoreOp>(request.op)) {
    case StoreOp::kRead:
    case StoreOp::kWrite:
      put_text(&frame, 3, kPathField, request.path);
      put_i32(&frame, 67, start);
      put_i32(&frame, 71, size);
      frame[75] = code;
      break;
    case StoreOp::kInfo:
      frame[3] = entry.exist ? 1 : 0;
      frame[4] = entry.attribute;
      put_text(&frame, 5, kNameField, entry.name);
      put_i32(&frame, 29, entry.size);
      frame[33] = code;
      break;
    case StoreOp::kRename:
      frame[3] = code;
      break;
    default:  // list, make folder, remove
      put_text(&frame, 3, kPathField, request.path);
      frame[67] = code;
      break;
  }
  return frame;
}

}  // namespace pensim
