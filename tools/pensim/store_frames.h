#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "device/pen_protocol.h"

// The 512-byte frames of the pen's file store, as the dongle reads and
// writes them on its serial port. Numbers are little-endian; every frame is
// zero-filled beyond its fields. Pure functions, callable from any thread.
//
// Request (service → device):  0 type kRequestFrame, 1 sequence,
//   2 operation, 3 path (64), 67 start (int32) or, for operation 7, the
//   second path (64), 71 size (int32), 75 flag.
// Data (both ways):            0 type kDataFrame, 1 sequence, 2 length n
//   (uint16, at most 508), 4 n bytes.
// End (both ways):             0 type kEndFrame, 1 sequence.
// Replies (device → service) start like a request (type kRequestFrame, the
// device's own sequence, the operation) and then carry, by operation:
//   1, 4, 5   path at 3, code at 67
//   2, 3      path at 3, start at 67, size at 71, code at 75
//   6         exist at 3, attribute at 4, name (24) at 5, size at 29, code at 33
//   7         code at 3
// A listing entry travels in a data frame: exist at 4, attribute at 5,
// name (24) at 6, size at 30.
// Sizes, frame types and operations are pen_protocol's.
namespace pensim {

using Frame = std::array<uint8_t, pen_protocol::kFrameSize>;

struct StoreRequest {
  uint8_t op = 0;
  std::string path;
  std::string second_path;  // operation 7 only
  int32_t start = 0;
  int32_t size = 0;
  uint8_t flag = 0;
};

// One entry as a listing or file information reports it.
struct StoreEntry {
  bool exist = false;
  uint8_t attribute = 0;
  std::string name;  // cut to 24 bytes on the wire
  int32_t size = 0;
};

// The request in a frame whose type byte is kRequestFrame.
StoreRequest parse_request(const Frame& frame);
// The bytes of a data frame (its length is cut to what a frame holds).
std::vector<uint8_t> data_payload(const Frame& frame);

Frame data_frame(uint8_t sequence, const uint8_t* data, size_t size);  // size <= kMaxFrameData
Frame end_frame(uint8_t sequence);
Frame entry_frame(uint8_t sequence, const StoreEntry& entry);

// The reply to `request` with the device's result `code`. `start` and
// `size` are used by operations 2 and 3, `entry` by operation 6.
Frame reply_frame(uint8_t sequence, const StoreRequest& request, uint8_t code, int32_t start = 0,
                  int32_t size = 0, const StoreEntry& entry = {});

}  // namespace pensim
