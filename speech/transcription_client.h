#pragma once
#include <memory>
#include <string>

#include "device/tovin_usb_api.h"
#include "platform/env.h"

class EventHub;

// The real-time transcription client. One per process (the service's
// components own it); safe from any thread.
class TranscriptionClient {
 public:
  virtual ~TranscriptionClient() = default;
  // 1 already connected, 0 connected now, -1 failed.
  virtual int connect(const std::string& user_id) = 0;
  // Ends the session; safe when there is none.
  virtual void close() = 0;
};

// The client streaming the pen's audio from `usb` and raising its events on
// `hub`, in environment `env` (all three outlive it). Never null.
std::unique_ptr<TranscriptionClient> create_transcription_client(platform::Env& env,
                                                                 ITovinUSBApi& usb, EventHub& hub);
