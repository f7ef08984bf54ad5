/*
 * Recognises the pen's dongle by the vendor and product id text in a device name, and turns its
 * arrival or removal into HID events on the hub.
 */
#include "service/device_change.h"

#include "device/pen_protocol.h"
#include "log/log_line.h"

bool is_pen_dongle(const std::string& device_name) {
  return device_name.find(pen_protocol::kVendorIdText) != std::string::npos &&
         device_name.find(pen_protocol::kProductIdText) != std::string::npos;
}

void handle_device_change(const platform::DeviceChange& change, EventHub& hub, ITovinCDCApi& cdc) {
  if (change.name.empty() || !is_pen_dongle(change.name)) return;
  HIDEventArgs args;
  if (change.kind == platform::DeviceChange::Kind::kArrival) {
    args.kind = pen_protocol::kReportArrival;
    EventHub::raise(hub.hid_event, args);
    LogLine(kLogInfo) << "usb arrival" << change.name;
  } else {
    args.kind = pen_protocol::kReportRemoval;
    EventHub::raise(hub.hid_event, args);
    // The port closes only after the removal event's handlers have run.
    cdc.close_port();
    LogLine(kLogInfo) << "usb remove";
  }
}
