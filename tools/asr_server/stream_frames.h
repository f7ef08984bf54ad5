#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// What the server makes of the frames of one session, apart from the
// socket: binary frames (and their continuations) are 16-bit PCM in pieces
// of any size, an odd last byte waiting for the next frame; a text frame
// {"end": true} ends the session in order, as a close frame does; a ping
// asks for a pong; the end of the connection ends it at once. A text frame
// is only looked at when it is small and not nested deeply. Everything
// from the client is hostile here; nothing throws. One thread.
class StreamFrames {
 public:
  // Takes each whole run of samples, in order.
  using Feed = std::function<void(const int16_t* samples, size_t count)>;

  enum class Step {
    kGoOn,        // wait for the next frame
    kAudio,       // audio was fed; wait for the next frame
    kPong,        // answer with a pong carrying the same payload
    kEndInOrder,  // the client ended the session
    kEndNow,      // the connection is gone
  };

  explicit StreamFrames(Feed feed);

  // One frame as POCO's receiveFrame gives it: its length and flags.
  Step take(const char* payload, int length, int flags);

 private:
  void take_audio(const char* bytes, int length);

  const Feed feed_;
  std::vector<char> pending_;
};

// True for a text frame that says {"end": true}.
bool is_end_of_stream(const char* text, int length);
