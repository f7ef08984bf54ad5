#pragma once
#include <hidapi.h>

// The HID library the connection calls, as a table of the few functions it
// uses, so that the pen simulator and tests can put another library in its
// place at run time. The functions keep hidapi's signatures and meanings;
// a replacement defines hid_device its own way and may hand out any
// non-null pointer as a device.
struct HidLibrary {
  int (*init)();
  hid_device_info* (*enumerate)(unsigned short vendor_id, unsigned short product_id);
  void (*free_enumeration)(hid_device_info* devices);
  hid_device* (*open_path)(const char* path);
  // Returns the bytes read, 0 when nothing came within `milliseconds`, and
  // -1 on an error (the device is gone).
  int (*read_timeout)(hid_device* device, unsigned char* data, size_t length, int milliseconds);
  int (*write)(hid_device* device, const unsigned char* data, size_t length);
  void (*close)(hid_device* device);
};

// The system's hidapi (hidraw backend).
HidLibrary hidapi_library();

// The library that get_usb_api's connection is built with; hidapi unless
// replaced. Replace it before the first get_usb_api call; safe from any
// thread.
HidLibrary hid_library();
void set_hid_library(const HidLibrary& library);
