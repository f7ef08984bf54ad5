#include "tools/asr_server/stream_session.h"

#include <Poco/Exception.h>
#include <json/reader.h>
#include <json/value.h>

#include <cstring>
#include <memory>
#include <vector>

#include "util/compact_json.h"

namespace {

using Poco::Net::WebSocket;

Poco::Timespan as_timespan(std::chrono::milliseconds ms) {
  return Poco::Timespan(static_cast<long>(ms.count() / 1000),
                        static_cast<long>(ms.count() % 1000) * 1000);
}

bool is_end_of_stream(const char* text, int length) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  return reader->parse(text, text + length, &root, nullptr) && root.isObject() &&
         root["end"].isBool() && root["end"].asBool();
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

  // PCM bytes of any count: an odd last byte waits for the next frame.
  void take_audio(const char* bytes, int length) {
    pending_.insert(pending_.end(), bytes, bytes + length);
    const size_t samples = pending_.size() / 2;
    std::vector<int16_t> pcm(samples);
    std::memcpy(pcm.data(), pending_.data(), samples * 2);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(samples * 2));
    for (const sphinx::Utterance& utterance : recogniser_.feed(pcm.data(), pcm.size())) {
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
  std::vector<char> pending_;
};

// Receives and handles frames until the session is over; true when the
// client ended it in order (the last utterance may still reach it).
bool run_stream(WebSocket& socket, Stream& stream, const StreamLimits& limits) {
  std::vector<char> buffer(static_cast<size_t>(limits.max_frame_bytes));
  for (;;) {
    int flags = 0;
    const int length = socket.receiveFrame(buffer.data(), limits.max_frame_bytes, flags);
    const int opcode = flags & WebSocket::FRAME_OP_BITMASK;
    if (length == 0 && flags == 0) return false;  // the connection ended
    switch (opcode) {
      case WebSocket::FRAME_OP_CLOSE:
        return true;
      case WebSocket::FRAME_OP_BINARY:
      case WebSocket::FRAME_OP_CONT:
        stream.take_audio(buffer.data(), length);
        break;
      case WebSocket::FRAME_OP_TEXT:
        if (is_end_of_stream(buffer.data(), length)) return true;
        break;
      case WebSocket::FRAME_OP_PING:
        socket.sendFrame(buffer.data(), length, WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PONG);
        break;
      default:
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
                  const std::string& session_id, const StreamLimits& limits) {
  Stream stream(socket, recogniser);
  bool ended_in_order = false;
  try {
    socket.setReceiveTimeout(as_timespan(limits.idle_timeout));
    // A client that stops reading cannot hold the session's thread forever.
    socket.setSendTimeout(as_timespan(limits.idle_timeout));
    socket.setMaxPayloadSize(limits.max_frame_bytes);
    stream.send_text(session_id);
    ended_in_order = run_stream(socket, stream, limits);
  } catch (const Poco::Exception&) {
    // A time-out, a frame too large or a broken connection: the session
    // is over and the client cannot be told more.
  }
  try {
    if (ended_in_order) {
      stream.finish();
      socket.shutdown(WebSocket::WS_NORMAL_CLOSE);
    } else {
      recogniser.finish();
    }
  } catch (const Poco::Exception&) {
    // The client went before its last result: nothing more to do.
  }
}
