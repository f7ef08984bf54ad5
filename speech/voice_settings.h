#pragma once
#include <string>

// What the user may set for the voice console; the [voice] section of the
// settings file:
//
//   [voice]
//   appid = 7e31c0a4   ; the engine's application id (its login)
//
// A missing key keeps its default; a value with control characters or
// longer than 64 bytes keeps it too and is named in `problems`.
struct VoiceSettings {
  std::string appid = "7e31c0a4";
  std::string problems;  // empty, or the line saying what was refused
};

// The settings in `settings_file` (which need not exist). Pure apart from
// reading the file; safe from any thread.
VoiceSettings read_voice_settings(const std::string& settings_file);
