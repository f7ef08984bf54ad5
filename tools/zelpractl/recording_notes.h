#pragma once
#include <string>

// Follows the service's recording replies so a person at the console sees
// where the recording goes: "start_recorder" names the file, "stop_recorder"
// names it again with its length.
class RecordingNotes {
 public:
  // The line to show after `datagram`, or "" when it is no recording reply.
  std::string on_message(const std::string& datagram);

 private:
  std::string file_;  // of the last recording started
};
