#include "service/device_change.h"

#include "log/log_line.h"

bool is_pen_dongle(const std::string& device_name) {
  return device_name.find("VID_28E9") != std::string::npos &&
         device_name.find("PID_038C") != std::string::npos;
}

void handle_device_change(const platform::DeviceChange& change, EventHub& hub, ITovinCDCApi& cdc) {
  if (change.name.empty() || !is_pen_dongle(change.name)) return;
  HIDEventArgs args;
  if (change.kind == platform::DeviceChange::Kind::kArrival) {
    args.kind = kHidArrival;
    EventHub::raise(hub.hid_event, args);
    LogLine(kLogInfo) << "usb arrival" << change.name;
  } else {
    args.kind = kHidRemoval;
    EventHub::raise(hub.hid_event, args);
    cdc.close_port();
    LogLine(kLogInfo) << "usb remove";
  }
}
