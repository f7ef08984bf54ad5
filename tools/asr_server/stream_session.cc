#include "tools/asr_server/stream_session.h"

#include <Poco/Exception.h>
#include <json/value.h>

#include <functional>
#include <memory>
#include <vector>

#include "tools/asr_server/stream_frames.h"
#include "util/compact_json.h"

namespace {

using Poco::Net::WebSocket;

Poco::Timespan as_timespan(std::chrono::milliseconds ms) {
  return Poco::Timespan(static_cast<long>(ms.count() / 1000),
                        static_cast<long>(ms.count() % 1000) * 1000);
}

// One session's stream: the audio goes to the recogniser and each
// utterance back to the client.
class Stream {
 public:
  Stream(WebSocket& socket, sphinx::SphinxRecogniser& recogniser)
      : socket_(socket), recogniser_(recogniser) {}

  void send_text(const std::string& text) {
    socket_.sendFrame(text.data(), static_cast<int>(text.size()), WebSocket::FRAME_TEXT);
  }

  // Recognises `count` samples, sending each utterance that ended.
  void hear(const int16_t* samples, size_t count) {
    for (const sphinx::Utterance& utterance : recogniser_.feed(samples, count)) {
      send_text(utterance_json(utterance));
    }
  }

  // Sends the utterance in progress, if it held words.
  void finish() {
    if (auto last = recogniser_.finish()) send_text(utterance_json(*last));
  }

 private:
  WebSocket& socket_;
  sphinx::SphinxRecogniser& recogniser_;
};

// Receives and handles frames until the session is over; true when the
// client ended it in order (the last utterance may still reach it). Audio
// moves the session's deadline on; nothing else does.
bool run_stream(WebSocket& socket, Stream& stream, const StreamLimits& limits,
                const std::function<void()>& audio_came) {
  std::vector<char> buffer(static_cast<size_t>(limits.max_frame_bytes));
  StreamFrames frames([&](const int16_t* samples, size_t count) { stream.hear(samples, count); });
  for (;;) {
    int flags = 0;
    const int length = socket.receiveFrame(buffer.data(), limits.max_frame_bytes, flags);
    switch (frames.take(buffer.data(), length, flags)) {
      case StreamFrames::Step::kEndNow:
        return false;
      case StreamFrames::Step::kEndInOrder:
        return true;
      case StreamFrames::Step::kAudio:
        audio_came();
        break;
      case StreamFrames::Step::kPong:
        socket.sendFrame(buffer.data(), length, WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PONG);
        break;
      case StreamFrames::Step::kGoOn:
        break;
    }
  }
}

}  // namespace

std::string utterance_json(const sphinx::Utterance& utterance) {
  Json::Value result;
  result["text"] = utterance.text;
  result["start"] = Json::UInt(utterance.start_ms);
  result["end"] = Json::UInt(utterance.end_ms);
  return compact_json(result);
}

void serve_stream(WebSocket& socket, sphinx::SphinxRecogniser& recogniser,
                  const std::string& session_id, const StreamLimits& limits,
                  SocketDeadlines& deadlines) {
  Stream stream(socket, recogniser);
  bool ended_in_order = false;
  const auto idle_deadline = [&] { return SocketDeadlines::Clock::now() + limits.idle_timeout; };
  const SocketDeadlines::Token idle = deadlines.watch(socket.impl()->sockfd(), idle_deadline());
  try {
    socket.setReceiveTimeout(as_timespan(limits.idle_timeout));
    // A client that stops reading cannot hold the session's thread forever.
    socket.setSendTimeout(as_timespan(limits.idle_timeout));
    socket.setMaxPayloadSize(limits.max_frame_bytes);
    stream.send_text(session_id);
    ended_in_order =
        run_stream(socket, stream, limits, [&] { deadlines.move(idle, idle_deadline()); });
  } catch (...) {
    // A time-out, a frame too large, a broken connection or anything the
    // libraries throw: the session is over and the client cannot be told
    // more.
  }
  try {
    if (ended_in_order) {
      stream.finish();
      socket.shutdown(WebSocket::WS_NORMAL_CLOSE);
    } else {
      recogniser.finish();
    }
  } catch (...) {
    // The client went before its last result: nothing more to do.
  }
  deadlines.unwatch(idle);
}
