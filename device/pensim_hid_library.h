#pragma once
#include <string>

#include "device/hid_library.h"

// A HID library whose one dongle is the simulated pen listening on
// `socket_path`. Install it with set_hid_library before the connection is
// first used.
HidLibrary pensim_hid_library(const std::string& socket_path);
