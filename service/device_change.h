#pragma once
#include <string>

#include "device/cdc_api.h"
#include "events/event_hub.h"
#include "platform/device_monitor.h"

// True when a device-interface name is the pen's dongle: it holds both
// "VID_28E9" and "PID_038C" (case-sensitive).
bool is_pen_dongle(const std::string& device_name);

// Handles one device change on the main thread: raises kind 250 (arrival)
// or 251 (removal) synchronously on `hub` for the dongle, and on removal
// closes the serial channel `cdc` afterwards. Other devices are ignored.
void handle_device_change(const platform::DeviceChange& change, EventHub& hub, ITovinCDCApi& cdc);
