/*
 * Builds and parses the file store's fixed-size frames. Every frame starts zeroed, with its type
 * at byte 0 and a sequence number at byte 1. Request frames add the operation and a path field,
 * then either a second path or start, size and flag. Data frames carry a two-byte length at byte 2
 * and their bytes from byte 4. Integers are 32-bit little-endian, text fields are zero-padded and
 * read back up to their first zero, and replies are parsed from fixed offsets.
 */
#include "device/cdc_frames.h"

#include <algorithm>
#include <cstring>

namespace cdc_frames {

using pen_protocol::kMaxFrameData;
using pen_protocol::kNameField;
using pen_protocol::kPathField;
using pen_protocol::StoreOp;

namespace {

constexpr size_t kTypeAt = 0, kSequenceAt = 1, kOperationAt = 2, kPathAt = 3;
// The second path shares offset 67 with start: a rename frame carries no start, size or flag, so
// request_frame() writes one set or the other.
constexpr size_t kStartAt = 67, kSizeAt = 71, kFlagAt = 75, kSecondPathAt = 67;
constexpr size_t kLengthAt = 2, kDataAt = 4;
// The transfer reply's code sits at the offset a request uses for its flag.
constexpr size_t kReplyCodeAt = 67, kTransferCodeAt = 75, kPairCodeAt = 3;
constexpr size_t kInfoEntryAt = 3, kInfoCodeAt = 33, kListingEntryAt = 4;

void put_int32(Frame* frame, size_t offset, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  // Little-endian: 0x12345678 becomes the bytes 78 56 34 12, and -1 becomes FF FF FF FF.
  for (size_t i = 0; i < 4; ++i) (*frame)[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

void put_text(Frame* frame, size_t offset, const std::string& text) {
  // Copies at most kPathField bytes and adds no terminator, so text is zero-padded only because
  // the frame was zeroed. fits() refuses longer paths before this point; here they would only be
  // cut.
  std::memcpy(frame->data() + offset, text.data(), std::min(text.size(), kPathField));
}

Frame typed_frame(uint8_t type, uint8_t sequence) {
  // Value-initialised, so every byte not written later stays zero.
  Frame frame{};
  frame[kTypeAt] = type;
  frame[kSequenceAt] = sequence;
  return frame;
}

// Exist, attribute, name and size, laid out alike in both places they occur.
Entry entry_at(const Frame& frame, size_t offset) {
  Entry entry;
  entry.exist = frame[offset];
  entry.attrib = frame[offset + 1];
  entry.filename = text_at(frame, offset + 2, kNameField);
  entry.size = int32_at(frame, offset + 2 + kNameField);
  return entry;
}

}  // namespace

Request path_request(StoreOp operation, const std::string& path) {
  Request request;
  request.operation = operation;
  request.path = path;
  return request;
}

Request read_request(const std::string& path, int32_t start, int32_t size) {
  Request request = path_request(StoreOp::kRead, path);
  request.start = start;
  request.size = size;
  return request;
}

Request write_request(const std::string& path, int32_t start, int32_t size, uint8_t flag) {
  Request request = path_request(StoreOp::kWrite, path);
  request.start = start;
  request.size = size;
  request.flag = flag;
  return request;
}

Request pair_request(const std::string& first, const std::string& second) {
  Request request = path_request(StoreOp::kRename, first);
  request.second_path = second;
  return request;
}

bool fits(const Request& request) {
  // Both path fields are checked for every request, whatever its operation.
  return request.path.size() <= kPathField && request.second_path.size() <= kPathField;
}

Frame request_frame(uint8_t sequence, const Request& request) {
  Frame frame = typed_frame(pen_protocol::kRequestFrame, sequence);
  frame[kOperationAt] = static_cast<uint8_t>(request.operation);
  put_text(&frame, kPathAt, request.path);
  if (request.operation == StoreOp::kRename) {
    put_text(&frame, kSecondPathAt, request.second_path);
    return frame;
  }
  put_int32(&frame, kStartAt, request.start);
  put_int32(&frame, kSizeAt, request.size);
  frame[kFlagAt] = request.flag;
  return frame;
}

Frame data_frame(uint8_t sequence, const uint8_t* data, size_t count) {
  Frame frame = typed_frame(pen_protocol::kDataFrame, sequence);
  count = std::min(count, kMaxFrameData);
  // The length is stored little-endian over two bytes: 300 gives 0x2C, then 0x01.
  frame[kLengthAt] = static_cast<uint8_t>(count);
  frame[kLengthAt + 1] = static_cast<uint8_t>(count >> 8);
  if (count > 0) std::memcpy(frame.data() + kDataAt, data, count);
  return frame;
}

Frame end_frame(uint8_t sequence) { return typed_frame(pen_protocol::kEndFrame, sequence); }

int32_t int32_at(const Frame& frame, size_t offset) {
  uint32_t bits = 0;
  // The inverse of put_int32(): the bytes FF FF FF FF read back as -1.
  for (size_t i = 0; i < 4; ++i) bits |= uint32_t{frame[offset + i]} << (8 * i);
  return static_cast<int32_t>(bits);
}

std::string text_at(const Frame& frame, size_t offset, size_t field) {
  const auto begin = frame.begin() + static_cast<std::ptrdiff_t>(offset);
  const auto end = begin + static_cast<std::ptrdiff_t>(field);
  // Stops at the first zero or at the field's end, so a full field with no zero yields all of its
  // bytes.
  return std::string(begin, std::find(begin, end, uint8_t{0}));
}

size_t data_length(const Frame& frame) {
  // A device that claims more than a frame holds must not make us read past it.
  const size_t length = frame[kLengthAt] | size_t{frame[kLengthAt + 1]} << 8;
  // Example: length bytes FF FF give 65535, which is clamped down to kMaxFrameData.
  return std::min(length, kMaxFrameData);
}

const uint8_t* data_bytes(const Frame& frame) { return frame.data() + kDataAt; }

PathReply path_reply(const Frame& reply) {
  return {text_at(reply, kPathAt, kPathField), reply[kReplyCodeAt]};
}

TransferReply transfer_reply(const Frame& reply) {
  // Path, start and size are read from the same offsets a request writes them to.
  return {text_at(reply, kPathAt, kPathField), int32_at(reply, kStartAt),
          int32_at(reply, kSizeAt), reply[kTransferCodeAt]};
}

Entry listing_entry(const Frame& data) { return entry_at(data, kListingEntryAt); }

InfoReply info_reply(const Frame& reply) {
  return {entry_at(reply, kInfoEntryAt), reply[kInfoCodeAt]};
}

int pair_reply_code(const Frame& reply) { return reply[kPairCodeAt]; }

}  // namespace cdc_frames
