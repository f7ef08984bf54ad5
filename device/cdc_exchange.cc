/*
 * Runs one exchange over the channel. It gives every frame it sends the channel's next sequence
 * number, and it reads fixed-size frames back, sorting them by their first byte into reply, data
 * and end frames. A write that fails or falls short sets failed_, and from then on usable() stops
 * every later send and wait. All waits share one clock: in_time() starts it at the first wait and
 * compares the time taken against allowed_ms_, which begins at the reply limit and grows through
 * allow_frames().
 */
#include "device/cdc_exchange.h"

#include <algorithm>

#include "log/log_line.h"

using cdc_frames::Frame;

CdcExchange::CdcExchange(ITovinCDCApi* api, const CdcAnswerLimits& limits)
    : api_(api), limits_(limits), ownership_(api), allowed_ms_(limits.reply_ms) {}

bool CdcExchange::send_request(const cdc_frames::Request& request) {
  return usable() && send(cdc_frames::request_frame(api_->next_sequence(), request));
}

bool CdcExchange::send_data(const uint8_t* data, size_t count) {
  // Each piece takes a fresh sequence number, and a failed write ends the loop through usable(). A
  // count of 0 sends nothing and just returns usable().
  for (size_t sent = 0; sent < count && usable();) {
    const size_t piece = std::min(count - sent, pen_protocol::kMaxFrameData);
    send(cdc_frames::data_frame(api_->next_sequence(), data + sent, piece));
    sent += piece;
  }
  return usable();
}

bool CdcExchange::send_end() {
  return usable() && send(cdc_frames::end_frame(api_->next_sequence()));
}

bool CdcExchange::send(const Frame& frame) {
  if (api_->write(frame.data(), frame.size()) != static_cast<int>(frame.size())) failed_ = true;
  return !failed_;
}

Frame CdcExchange::receive() {
  Frame frame{};
  // The read's result is ignored: the zeroed frame keeps zeros where nothing came, and a first
  // byte that matches no frame type counts as stray in collect().
  api_->read(frame.data(), frame.size());
  return frame;
}

void CdcExchange::allow_frames(size_t frames) {
  allowed_ms_ += static_cast<uint64_t>(frames) * limits_.frame_ms;
}

bool CdcExchange::in_time() {
  const uint32_t now = api_->now_ms();
  if (!answer_started_) {
    answer_started_ = true;
    answer_start_ms_ = now;
  }
  // Unsigned: right across the clock's wrap.
  if (static_cast<uint32_t>(now - answer_start_ms_) <= allowed_ms_) return true;
  LogLine(kLogWarning) << "file store: the device's answer took longer than "
                       << allowed_ms_ << " ms";
  return false;
}

std::optional<Frame> CdcExchange::await_reply() {
  // The conditions run in order, so in_time() starts the clock only on a usable exchange. A
  // time-out here returns no reply and sets no flag.
  for (int unexpected = 0; usable() && unexpected < kMaxUnexpectedFrames && in_time();
       ++unexpected) {
    const Frame frame = receive();
    if (frame[0] == pen_protocol::kRequestFrame) return frame;
  }
  return std::nullopt;
}

CdcExchange::Transfer CdcExchange::collect(
    const std::function<bool(const Frame&)>& on_reply,
    const std::function<FrameUse(const Frame&)>& on_data) {
  Transfer transfer;
  for (int stray = 0; usable() && stray < kMaxUnexpectedFrames;) {
    if (!in_time()) {
      transfer.out_of_bounds = true;
      break;
    }
    const Frame frame = receive();
    FrameUse use = FrameUse::kStray;
    // A second reply, or a type matching no case, leaves use at kStray, while an end frame returns
    // at once without counting. Taken frames never count, so a long transfer is bounded only by
    // its time and its callbacks.
    switch (frame[0]) {
      case pen_protocol::kRequestFrame:
        if (transfer.reply) break;
        transfer.reply = frame;
        use = on_reply(frame) ? FrameUse::kTaken : FrameUse::kTooMuch;
        break;
      case pen_protocol::kDataFrame:
        use = on_data(frame);
        break;
      case pen_protocol::kEndFrame:
        return transfer;
    }
    if (use == FrameUse::kTooMuch) {
      LogLine(kLogWarning) << "file store: the device's answer brings more than it may";
      transfer.out_of_bounds = true;
      break;
    }
    if (use == FrameUse::kStray) ++stray;
  }
  return transfer;
}
