#pragma once
#include <optional>
#include <string>
#include <vector>

#include "tools/pensim/file_store.h"
#include "tools/pensim/store_frames.h"

namespace pensim {

// What the dongle does with one frame read from its serial port.
struct StoreAnswer {
  std::vector<Frame> frames;  // to send back, in order
  std::string line;           // "store OP PATH ..." for a request, else empty
  std::string error;          // why the frame was ignored, else empty
};

// The device side of the file-store protocol over one serial port: answers
// requests from the store and numbers its own frames (1, 2, ... 255, 0, ...).
// What the operations mean on this device:
//   1 list     reply, one entry frame per file or folder, end frame
//   2 read     reply (start, count), data frames of at most 508 bytes, end
//              frame; size -1 reads to the end
//   3 write    data frames until the end frame, then the reply; the store is
//              written only when exactly `size` bytes came; start -1 replaces
//              the file; flag bit 0 creates a missing file
//   4          make a folder (and its parents)
//   5          remove a file or a folder tree
//   6          file information
//   7          rename the first path to the second
// Codes, attributes and path rules are FileStore's. A reply repeats the
// request's operation at offset 2. Frames that are not understood get no
// answer. Not thread-safe; pensim's loop thread only.
//
// Fault switch: with the flood on, a listing or a read is answered with its
// reply and then entry or data frames without end (never an end frame),
// which the caller draws with more_flood until the next request comes.
class StoreDevice {
 public:
  // Writes larger than this are refused (the pen's flash is small).
  static constexpr int32_t kMaxWriteSize = 16 << 20;

  explicit StoreDevice(FileStore* store) : store_(store) {}

  StoreAnswer handle(const Frame& frame);
  // Forgets a write or a flooded answer in progress (the port has gone).
  void reset() {
    write_.reset();
    flooded_.reset();
  }

  void set_flood(bool on);
  // True while a flooded answer runs: more frames are to follow.
  bool flooding() const { return flooded_.has_value(); }
  // The next `count` frames of the flooded answer (none when there is none).
  std::vector<Frame> more_flood(size_t count);

 private:
  struct PendingWrite {
    StoreRequest request;
    std::vector<uint8_t> bytes;
    bool too_long = false;
  };

  StoreAnswer handle_request(const StoreRequest& request);
  void answer_list(const StoreRequest& request, StoreAnswer* answer);
  void answer_read(const StoreRequest& request, StoreAnswer* answer);
  void collect(const Frame& frame, StoreAnswer* answer);
  void finish_write(StoreAnswer* answer);
  uint8_t next_sequence() { return ++sequence_; }

  FileStore* store_;
  uint8_t sequence_ = 0;
  std::optional<PendingWrite> write_;
  bool flood_ = false;
  std::optional<StoreRequest> flooded_;  // the listing or read being flooded
};

// The line that records a request: "store OP PATH" with, for a read, start
// and size, for a write, start, size and flag, for a rename the second path.
std::string request_line(const StoreRequest& request);

}  // namespace pensim
