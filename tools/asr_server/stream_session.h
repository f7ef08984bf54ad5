#pragma once
#include <Poco/Net/WebSocket.h>

#include <chrono>
#include <string>

#include "speech/sphinx/sphinx_recogniser.h"
#include "util/socket_deadlines.h"

struct StreamLimits {
  // A session without audio from its client this long is over, whatever
  // else (pings, text) the client sends meanwhile.
  std::chrono::milliseconds idle_timeout{30000};
  // The largest frame taken (a 40 ms audio frame is 1280 bytes).
  int max_frame_bytes = 65536;
};

// A result as the server sends it: {"end":E,"start":S,"text":T}, the times
// in milliseconds from the start of the session's audio.
std::string utterance_json(const sphinx::Utterance& utterance);

// Serves one transcription session on `socket`, whose handshake is done:
// sends `session_id` as the first (text) frame, feeds the 16-bit mono PCM
// of the binary frames to `recogniser`, whose stream must start at 0, and
// sends each utterance as a final text frame once its end is detected.
// The text {"end": true} or a close frame ends the session after the
// utterance in progress is sent; the connection's end, a frame larger than
// the limit or `idle_timeout` without audio end it at once (`deadlines`
// cuts the connection then, however slowly a frame trickles). A text frame
// is looked at only when it is small and not nested deeply. The
// recogniser's stream is finished in every case. Blocks the calling thread
// for the whole session; throws nothing.
void serve_stream(Poco::Net::WebSocket& socket, sphinx::SphinxRecogniser& recogniser,
                  const std::string& session_id, const StreamLimits& limits,
                  SocketDeadlines& deadlines);
