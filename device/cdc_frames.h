#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/pen_protocol.h"

// The 512-byte frames of the dongle's file store: building what the service
// sends and reading the fields of what the device answers. Pure functions,
// safe from any thread.
namespace cdc_frames {

using Frame = std::array<uint8_t, pen_protocol::kFrameSize>;

struct Request {
  pen_protocol::StoreOp operation{};
  std::string path;
  int32_t start = 0;         // read and write
  int32_t size = 0;          // read and write
  uint8_t flag = 0;          // write
  std::string second_path;   // the two-path command, in place of the numbers
};

Request path_request(pen_protocol::StoreOp operation, const std::string& path);
Request read_request(const std::string& path, int32_t start, int32_t size);
Request write_request(const std::string& path, int32_t start, int32_t size, uint8_t flag);
Request pair_request(const std::string& first, const std::string& second);

// False when a path would run past its 64-byte field (the fields behind it
// would be overwritten), so the request must not be sent.
bool fits(const Request& request);
// `request` must fit.
Frame request_frame(uint8_t sequence, const Request& request);
// `count` is at most kMaxFrameData.
Frame data_frame(uint8_t sequence, const uint8_t* data, size_t count);
Frame end_frame(uint8_t sequence);

// Field readers for device frames; texts end at the first zero or the field.
int32_t int32_at(const Frame& frame, size_t offset);
std::string text_at(const Frame& frame, size_t offset, size_t field);
// The length of a data frame, never more than kMaxFrameData, and its bytes.
size_t data_length(const Frame& frame);
const uint8_t* data_bytes(const Frame& frame);

// The reply to a list (1) or a path command (4, 5).
struct PathReply {
  std::string path;
  int code = 0;
};
PathReply path_reply(const Frame& reply);

// The reply to a read (2) or a write (3).
struct TransferReply {
  std::string path;
  int32_t start = 0;
  int32_t size = 0;
  int code = 0;
};
TransferReply transfer_reply(const Frame& reply);

// One file or folder: a listing's data frame or the file-information reply.
struct Entry {
  int exist = 0;
  int attrib = 0;
  std::string filename;
  int32_t size = 0;
};
Entry listing_entry(const Frame& data);

struct InfoReply {
  Entry entry;
  int code = 0;
};
InfoReply info_reply(const Frame& reply);

// The reply to the two-path command (7).
int pair_reply_code(const Frame& reply);

}  // namespace cdc_frames
