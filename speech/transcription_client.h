#pragma once
#include <memory>
#include <string>

#include "device/tovin_usb_api.h"
#include "platform/env.h"

class EventHub;

// The real-time transcription client: while a recording runs with
// transcription on, it streams the pen's audio to a transcription server
// and raises each result on the hub (RtasrEventArgs). One per process (the
// service's components own it); safe from any thread but its own session
// threads.
class TranscriptionClient {
 public:
  virtual ~TranscriptionClient() = default;
  // Has the client's own thread fetch an auth string for `user_id` and
  // open a session with it: 1 a session runs or is being opened (nothing
  // else happens), 0 the opening has begun, -1 the client is ending. What
  // comes of it is told as events. Never waits on the network.
  virtual int connect(const std::string& user_id) = 0;
  // Ends the session, or abandons the opening in progress; safe when there
  // is none. Never waits on the network.
  virtual void close() = 0;
};

// The client streaming the pen's audio from `usb` and raising its events on
// `hub`, in environment `env` (all three outlive it), with the servers of
// the settings file's [transcription] section. Never null.
std::unique_ptr<TranscriptionClient> create_transcription_client(platform::Env& env,
                                                                 ITovinUSBApi& usb, EventHub& hub);
