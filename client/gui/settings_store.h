#pragma once
#include <string>

#include "client/core/pen_client.h"

// Everything the settings dialog changes. The client's own choices live in
// $XDG_CONFIG_HOME/zelpra/client.conf (QSettings); the transcription
// server is the service's, in the [transcription] section of its
// settings.ini (read when the service starts); start at login is an XDG
// autostart entry. Event-loop thread only.
struct DesktopSettings {
  ClientSettings client;
  std::string server_host = "localhost";  // the transcription server
  int server_port = 80;
  std::string auth_host = "localhost";    // the auth-string service
  int auth_port = 80;
  bool start_at_login = false;
};

DesktopSettings load_settings();
// False, with the reason in `error`, when a file could not be written.
bool save_settings(const DesktopSettings& settings, std::string* error);

// $XDG_CONFIG_HOME/zelpra/client.conf.
std::string client_settings_path();
