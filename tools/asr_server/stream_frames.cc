/*
 * Turns received WebSocket frames into steps for the session loop. Audio bytes collect in
 * `pending_` and go to the feed only as whole 16-bit samples. A text frame is parsed as JSON only
 * after its size and nesting depth pass checks. Close and ping frames map to an end step and a
 * pong step.
 */
#include "tools/asr_server/stream_frames.h"

#include <Poco/Net/WebSocket.h>
#include <json/reader.h>
#include <json/value.h>

#include <cstring>
#include <memory>

#include "util/json_depth.h"

namespace {

using Poco::Net::WebSocket;

// {"end": true} and nothing deeper is looked for.
constexpr size_t kMaxTextDepth = 4;
constexpr int kMaxTextBytes = 1024;

}  // namespace

bool is_end_of_stream(const char* text, int length) {
  if (length <= 0 || length > kMaxTextBytes ||
      !json_depth_within(text, text + length, kMaxTextDepth)) {
    return false;
  }
  try {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    return reader->parse(text, text + length, &root, nullptr) && root.isObject() &&
           root["end"].isBool() && root["end"].asBool();
  } catch (const std::exception&) {
    return false;
  }
}

StreamFrames::StreamFrames(Feed feed) : feed_(std::move(feed)) {}

StreamFrames::Step StreamFrames::take(const char* payload, int length, int flags) {
  // POCO reports a peer's closed connection as length 0 with flags 0, so that case ends the
  // session at once.
  if (length == 0 && flags == 0) return Step::kEndNow;
  if (length < 0) return Step::kEndNow;
  switch (flags & WebSocket::FRAME_OP_BITMASK) {
    case WebSocket::FRAME_OP_CLOSE:
      return Step::kEndInOrder;
    case WebSocket::FRAME_OP_BINARY:
    case WebSocket::FRAME_OP_CONT:
      take_audio(payload, length);
      return Step::kAudio;
    case WebSocket::FRAME_OP_TEXT:
      return is_end_of_stream(payload, length) ? Step::kEndInOrder : Step::kGoOn;
    case WebSocket::FRAME_OP_PING:
      return Step::kPong;
    default:
      return Step::kGoOn;
  }
}

void StreamFrames::take_audio(const char* bytes, int length) {
  if (length > 0) pending_.insert(pending_.end(), bytes, bytes + length);
  const size_t samples = pending_.size() / 2;
  // No samples, no copy: an empty frame has no buffer to copy from.
  if (samples == 0) return;
  std::vector<int16_t> pcm(samples);
  // For example, a 5-byte frame after an empty buffer gives 2 samples; the fifth byte stays in
  // `pending_` and pairs with the next frame's first byte.
  std::memcpy(pcm.data(), pending_.data(), samples * 2);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(samples * 2));
  feed_(pcm.data(), pcm.size());
}
