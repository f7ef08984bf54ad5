#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "device/cdc_api.h"
#include "device/cdc_frames.h"

// One request/reply exchange with the file store: owns the port from
// construction to destruction (when the queue granted it), numbers every
// frame it sends, and gathers the device's frames. One thread at a time.
//
// A write that fails or falls short marks the exchange failed: later sends
// do nothing and no reply is waited for, so a vanished dongle costs no
// time-outs.
class CdcExchange {
 public:
  // Frames of types the caller does not expect before it gives up.
  static constexpr int kMaxUnexpectedFrames = 10;

  explicit CdcExchange(ITovinCDCApi* api);
  CdcExchange(const CdcExchange&) = delete;
  CdcExchange& operator=(const CdcExchange&) = delete;

  // False when the port was not granted (the queue was busy) or a write
  // failed; then no reply will come.
  bool usable() const { return ownership_.owned() && !failed_; }

  bool send_request(const cdc_frames::Request& request);
  // Data frames of at most 508 bytes each.
  bool send_data(const uint8_t* data, size_t count);
  bool send_end();

  // The first reply frame (type 0x11); none when the exchange is not usable
  // or ten other frames came first.
  std::optional<cdc_frames::Frame> await_reply();
  // Gathers a transfer: every data frame goes to `on_data` until the end
  // frame or ten frames of other types. Returns the last reply frame seen.
  std::optional<cdc_frames::Frame> collect(
      const std::function<void(const cdc_frames::Frame&)>& on_data);

 private:
  bool send(const cdc_frames::Frame& frame);
  // A short read keeps zeros behind what came; a failed one is all zeros.
  cdc_frames::Frame receive();

  ITovinCDCApi* api_;
  CdcPortOwnership ownership_;
  bool failed_ = false;
};
