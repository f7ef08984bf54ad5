#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "device/cdc_answer_limits.h"
#include "device/cdc_api.h"
#include "device/cdc_frames.h"

// One request/reply exchange with the file store: owns the port from
// construction to destruction (when the queue granted it), numbers every
// frame it sends, and gathers the device's frames within the answer's
// bounds. One thread at a time.
//
// A write that fails or falls short marks the exchange failed: later sends
// do nothing and no reply is waited for, so a vanished dongle costs no
// time-outs.
//
// Every wait for the device is bounded: at most ten frames that the caller
// does not expect, and a time limit on the whole answer (its reply wait,
// plus the line time of the frames the answer is allowed), measured on the
// channel's clock from the first read.
class CdcExchange {
 public:
  // Frames of types the caller does not expect before it gives up.
  static constexpr int kMaxUnexpectedFrames = 10;

  // What a data frame of a transfer amounts to for its caller.
  enum class FrameUse {
    kTaken,    // it brought what the answer may hold
    kStray,    // it brought nothing: counts like a frame of another type
    kTooMuch,  // it goes past what the answer may hold: the transfer fails
  };
  struct Transfer {
    std::optional<cdc_frames::Frame> reply;  // the first reply frame
    // The answer brought more than it may, or took longer: what came is
    // not to be trusted.
    bool out_of_bounds = false;
  };

  CdcExchange(ITovinCDCApi* api, const CdcAnswerLimits& limits);
  CdcExchange(const CdcExchange&) = delete;
  CdcExchange& operator=(const CdcExchange&) = delete;

  // False when the port's queue stayed busy: the exchange never owned the
  // port and sent nothing.
  bool granted() const { return ownership_.owned(); }
  // False when the port was not granted or a write failed; then no reply
  // will come.
  bool usable() const { return granted() && !failed_; }

  bool send_request(const cdc_frames::Request& request);
  // Data frames of at most 508 bytes each.
  bool send_data(const uint8_t* data, size_t count);
  bool send_end();

  // Lets the answer bring `frames` frames besides its reply: its time limit
  // grows by their time on the line.
  void allow_frames(size_t frames);

  // The first reply frame (type 0x11); none when the exchange is not usable,
  // ten other frames came first or the time ran out.
  std::optional<cdc_frames::Frame> await_reply();
  // Gathers a transfer until its end frame, ten stray frames or a breach of
  // its bounds. The first reply frame goes to `on_reply`, which returns
  // false when it announces more than may come; later ones are stray. Every
  // data frame goes to `on_data`.
  Transfer collect(const std::function<bool(const cdc_frames::Frame&)>& on_reply,
                   const std::function<FrameUse(const cdc_frames::Frame&)>& on_data);

 private:
  bool send(const cdc_frames::Frame& frame);
  // A short read keeps zeros behind what came; a failed one is all zeros.
  cdc_frames::Frame receive();
  // Starts the answer's clock at its first call; false once the answer has
  // taken longer than it may.
  bool in_time();

  ITovinCDCApi* api_;
  const CdcAnswerLimits limits_;
  CdcPortOwnership ownership_;
  bool failed_ = false;
  bool answer_started_ = false;
  uint32_t answer_start_ms_ = 0;
  uint64_t allowed_ms_;
};
