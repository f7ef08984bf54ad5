/*
 * Turns each 512-byte frame from the serial port into a StoreAnswer. handle dispatches on the type
 * byte: request frames are parsed and run against the FileStore, and data and end frames feed a
 * pending write. Two pieces of state span frames. write_ holds a write's request and collected
 * bytes from its request frame until its end frame, and flooded_ holds the listing or read whose
 * endless answer more_flood draws. Every frame sent takes the next value of one 8-bit counter, so
 * numbering starts at 1, wraps from 255 to 0 and is shared by all answers.
 */
#include "tools/pensim/store_device.h"

#include <algorithm>

#include "device/pen_protocol.h"

namespace pensim {
namespace {

using pen_protocol::kDataFrame;
using pen_protocol::kEndFrame;
using pen_protocol::kMaxFrameData;
using pen_protocol::kRequestFrame;
using pen_protocol::StoreOp;

// Formats one byte as lower-case hex for error messages: 0xa7 picks digits[10] and digits[7],
// giving "0xa7".
std::string hex_byte(uint8_t value) {
  const char* digits = "0123456789abcdef";
  return std::string("0x") + digits[value >> 4] + digits[value & 15];
}

}  // namespace

// Appends only the fields the operation carries, with the operation as a number: a read of /a from
// 0 with size -1 gives "store 2 /a 0 -1", while list, make folder, remove and info print only the
// operation and path.
std::string request_line(const StoreRequest& r) {
  std::string line = "store " + std::to_string(r.op) + " " + r.path;
  switch (static_cast<StoreOp>(r.op)) {
    case StoreOp::kRead:
      return line + " " + std::to_string(r.start) + " " + std::to_string(r.size);
    case StoreOp::kWrite:
      return line + " " + std::to_string(r.start) + " " + std::to_string(r.size) + " " +
             std::to_string(r.flag);
    case StoreOp::kRename:
      return line + " " + r.second_path;
    default:
      return line;
  }
}

StoreAnswer StoreDevice::handle(const Frame& frame) {
  StoreAnswer answer;
  switch (frame[0]) {
    // Any request ends whatever came before it. A write still waiting for its end frame is dropped
    // unwritten and reported in the error, and a running flood ends; a new flood starts if this
    // request is a listing or read with the flood on.
    case kRequestFrame: {
      const std::string abandoned =
          write_ ? "write of " + write_->request.path + " abandoned for a new request" : "";
      write_.reset();
      flooded_.reset();
      answer = handle_request(parse_request(frame));
      // Both messages are kept: an abandoned write followed by a bad request gives the
      // abandonment, "; ", then the request's own error.
      if (!abandoned.empty()) answer.error = abandoned + (answer.error.empty() ? "" : "; " + answer.error);
      return answer;
    }
    case kDataFrame:
    case kEndFrame:
      // Data and end frames only count between a write request and its end frame; anywhere else
      // they are reported and answered with nothing.
      if (write_) {
        collect(frame, &answer);
      } else {
        answer.error = "ignored a " + std::string(frame[0] == kDataFrame ? "data" : "end") +
                       " frame outside a write";
      }
      return answer;
    default:
      answer.error = "ignored a frame of type " + hex_byte(frame[0]);
      return answer;
  }
}

StoreAnswer StoreDevice::handle_request(const StoreRequest& request) {
  StoreAnswer answer;
  // Operations outside list..rename are rejected before the switch, so the casts below only see
  // known operations; the rejected request gets no reply and no line.
  if (request.op < static_cast<uint8_t>(StoreOp::kList) ||
      request.op > static_cast<uint8_t>(StoreOp::kRename)) {
    answer.error = "ignored a request of operation " + std::to_string(request.op);
    return answer;
  }
  answer.line = request_line(request);
  StoreEntry entry;
  StoreCode code = kStoreDone;
  switch (static_cast<StoreOp>(request.op)) {
    case StoreOp::kList:
    case StoreOp::kRead:
      // The reply announces start and one frame's worth of data, but the frames after it come from
      // more_flood; flooded_ records whether those are entries or data.
      if (flood_) {
        // A read announces one frame of data; every one after it is too many.
        answer.frames.push_back(
            reply_frame(next_sequence(), request, kStoreDone, request.start, kMaxFrameData));
        flooded_ = request;
      } else if (request.op == static_cast<uint8_t>(StoreOp::kList)) {
        answer_list(request, &answer);
      } else {
        answer_read(request, &answer);
      }
      return answer;
    case StoreOp::kWrite:
      // A negative size, or one over kMaxWriteSize, marks the write too long from the start, so
      // its data frames are still drained up to the end frame and then refused.
      write_ = PendingWrite{request, {}, request.size < 0 || request.size > kMaxWriteSize};
      return answer;  // the reply follows the end frame
    case StoreOp::kMakeFolder:
      code = store_->make_folder(request.path);
      break;
    case StoreOp::kRemove:
      code = store_->remove(request.path);
      break;
    case StoreOp::kInfo:
      code = store_->info(request.path, &entry);
      break;
    case StoreOp::kRename:
      code = store_->rename(request.path, request.second_path);
      break;
  }
  // Make folder, remove, info and rename answer with a single reply frame; entry stays empty
  // except after info.
  answer.frames.push_back(reply_frame(next_sequence(), request, code, 0, 0, entry));
  return answer;
}

void StoreDevice::answer_list(const StoreRequest& request, StoreAnswer* answer) {
  std::vector<StoreEntry> entries;
  const StoreCode code = store_->list(request.path, &entries);
  // The reply comes first even when the listing fails, then one data frame per entry, then a
  // closing end frame.
  answer->frames.push_back(reply_frame(next_sequence(), request, code));
  for (const StoreEntry& entry : entries) answer->frames.push_back(entry_frame(next_sequence(), entry));
  answer->frames.push_back(end_frame(next_sequence()));
}

void StoreDevice::answer_read(const StoreRequest& request, StoreAnswer* answer) {
  std::vector<uint8_t> bytes;
  const StoreCode code = store_->read(request.path, request.start, request.size, &bytes);
  // The reply carries the count actually read rather than the requested size, so size -1 or a read
  // past the end announces what follows; 1200 bytes go out as frames of 508, 508 and 184 bytes,
  // then the end frame.
  answer->frames.push_back(reply_frame(next_sequence(), request, code, request.start,
                                       static_cast<int32_t>(bytes.size())));
  for (size_t at = 0; at < bytes.size(); at += kMaxFrameData) {
    const size_t n = std::min(kMaxFrameData, bytes.size() - at);
    answer->frames.push_back(data_frame(next_sequence(), bytes.data() + at, n));
  }
  answer->frames.push_back(end_frame(next_sequence()));
}

void StoreDevice::collect(const Frame& frame, StoreAnswer* answer) {
  if (frame[0] == kEndFrame) {
    finish_write(answer);
    return;
  }
  const std::vector<uint8_t> data = data_payload(frame);
  PendingWrite& write = *write_;
  // The collected bytes may not exceed the announced size. With size 1000, a first 508-byte frame
  // is kept; a second would make 1016, so the write is marked too long and nothing more is
  // collected.
  if (write.too_long || write.bytes.size() + data.size() > static_cast<size_t>(write.request.size)) {
    write.too_long = true;  // keep reading to the end frame, then refuse
    return;
  }
  write.bytes.insert(write.bytes.end(), data.begin(), data.end());
}

void StoreDevice::finish_write(StoreAnswer* answer) {
  // write_ is cleared before the store is touched, so a later data frame is reported as outside a
  // write whatever the outcome.
  const PendingWrite write = std::move(*write_);
  write_.reset();
  const StoreRequest& request = write.request;
  // All announced bytes or nothing: a short transfer must not leave half a
  // firmware image behind that looks complete.
  StoreCode code = kStoreFailed;
  if (!write.too_long && write.bytes.size() == static_cast<size_t>(request.size)) {
    code = store_->write(request.path, request.start, write.bytes,
                         request.flag & pen_protocol::kCreateMissing);
  }
  // Any failed or refused write reports zero bytes written.
  const auto written = static_cast<int32_t>(code == kStoreDone ? write.bytes.size() : 0);
  answer->frames.push_back(reply_frame(next_sequence(), request, code, request.start, written));
}

void StoreDevice::set_flood(bool on) {
  // Turning the flood off also ends a flood in progress; turning it on only affects the next
  // listing or read.
  flood_ = on;
  if (!on) flooded_.reset();
}

std::vector<Frame> StoreDevice::more_flood(size_t count) {
  std::vector<Frame> frames;
  // Each flooded frame uses up a sequence number. A listing gets copies of one fixed entry, and a
  // read gets full frames of zero bytes.
  if (!flooded_) return frames;
  const uint8_t filler[kMaxFrameData] = {};
  const StoreEntry entry{true, 0x20, "flood.bin", 1};
  for (size_t i = 0; i < count; ++i) {
    frames.push_back(flooded_->op == static_cast<uint8_t>(StoreOp::kList)
                         ? entry_frame(next_sequence(), entry)
                         : data_frame(next_sequence(), filler, sizeof filler));
  }
  return frames;
}

}  // namespace pensim
