#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Where the transcription client finds its two servers, and what it tells
// them; the [transcription] section of the settings file:
//
//   [transcription]
//   auth_host = localhost       ; the auth-string web service
//   auth_port = 80
//   auth_scheme = http          ; or https
//   server_host = localhost     ; the transcription server
//   server_port = 80
//   server_scheme = ws          ; or wss
//   app_id = q5n8r1
//   lang = cn
//
// A key that is missing keeps its default; one whose value does not read
// (a port outside 1..65535, an unknown scheme, a host name with characters
// no host name has, an empty or overlong app_id or lang) keeps its default
// and is named in `problems`.
struct ServerEndpoint {
  std::string host;
  uint16_t port = 80;
  bool secure = false;  // https / wss
};

struct TranscriptionSettings {
  ServerEndpoint auth{"localhost", 80, false};
  ServerEndpoint server{"localhost", 80, false};
  std::string app_id = "q5n8r1";
  std::string lang = "cn";
  std::vector<std::string> problems;  // one line per value that was refused
};

// The settings in `settings_file` (which need not exist). Pure apart from
// reading the file; safe from any thread.
TranscriptionSettings read_transcription_settings(const std::string& settings_file);
