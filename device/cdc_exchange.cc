#include "device/cdc_exchange.h"

#include <algorithm>

using cdc_frames::Frame;

CdcExchange::CdcExchange(ITovinCDCApi* api) : api_(api), ownership_(api) {}

bool CdcExchange::send_request(const cdc_frames::Request& request) {
  return usable() && send(cdc_frames::request_frame(api_->next_sequence(), request));
}

bool CdcExchange::send_data(const uint8_t* data, size_t count) {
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
  api_->read(frame.data(), frame.size());
  return frame;
}

std::optional<Frame> CdcExchange::await_reply() {
  for (int unexpected = 0; usable() && unexpected < kMaxUnexpectedFrames; ++unexpected) {
    const Frame frame = receive();
    if (frame[0] == pen_protocol::kRequestFrame) return frame;
  }
  return std::nullopt;
}

std::optional<Frame> CdcExchange::collect(const std::function<void(const Frame&)>& on_data) {
  std::optional<Frame> reply;
  for (int unexpected = 0; usable() && unexpected < kMaxUnexpectedFrames;) {
    const Frame frame = receive();
    switch (frame[0]) {
      case pen_protocol::kRequestFrame: reply = frame; break;
      case pen_protocol::kDataFrame: on_data(frame); break;
      case pen_protocol::kEndFrame: return reply;
      default: ++unexpected;
    }
  }
  return reply;
}
