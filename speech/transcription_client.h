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
  // Fetches an auth string for `user_id` and opens a session with it:
  // 1 already connected (nothing else happens), 0 connected now, -1 failed.
  // Blocks while it talks to the servers.
  virtual int connect(const std::string& user_id) = 0;
  // Ends the session and waits for its threads; safe when there is none.
  virtual void close() = 0;
};

// The client streaming the pen's audio from `usb` and raising its events on
// `hub`, in environment `env` (all three outlive it), with the servers of
// the settings file's [transcription] section. Never null.
std::unique_ptr<TranscriptionClient> create_transcription_client(platform::Env& env,
                                                                 ITovinUSBApi& usb, EventHub& hub);
