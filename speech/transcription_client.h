#pragma once
#include <string>

// The real-time transcription client (process-wide, see transcription_client()).
class TranscriptionClient {
 public:
  virtual ~TranscriptionClient() = default;
  // 1 already connected, 0 connected now, -1 failed.
  virtual int connect(const std::string& user_id) = 0;
  // Ends the session; safe when there is none.
  virtual void close() = 0;
};

// Created on first use, never destroyed.
TranscriptionClient& transcription_client();
