#pragma once
#include <memory>
#include <string>

namespace pensim {

// The dongle as a USB gadget, made through the kernel's configfs
// (/sys/kernel/config/usb_gadget/NAME) and plugged into a USB device
// controller (UDC) of this machine: with the dummy host controller the
// kernel's own usbhid, hidraw and cdc_acm drivers see a dongle with its
// vendor and product ids. Its functions, in interface order:
//   0     a boot keyboard (the pen's page keys), 8-byte input reports
//   1     the vendor-defined collection (usage page 0xFF00) with 64-byte
//         input and output reports: the pen's reports and commands
//   2, 3  a CDC ACM serial port: the file store
// The gadget side's nodes are the hidg devices of the two HID functions
// and the ttyGS port of the ACM function. Needs root, configfs mounted and
// the modules libcomposite, usb_f_hid and usb_f_acm.
// Not thread-safe; pensim's loop thread only.
class UsbGadget {
 public:
  // Makes the gadget NAME (letters, digits, "_" and "-") with `serial` as
  // its USB serial number, unplugged; null with the reason in `error`. A
  // gadget of that name left over from an earlier run is taken down first.
  static std::unique_ptr<UsbGadget> create(const std::string& name, const std::string& serial,
                                           std::string* error);
  // Unplugs and takes the gadget down.
  ~UsbGadget();
  UsbGadget(const UsbGadget&) = delete;
  UsbGadget& operator=(const UsbGadget&) = delete;

  // Plugs the gadget into the machine's first UDC (the host side then sees
  // the device arrive); false with the reason in `error`.
  bool plug(std::string* error);
  // Pulls it out: the host side sees the device go.
  void unplug();

  // The gadget side's device nodes (they exist while plugged).
  const std::string& report_node() const { return report_node_; }
  const std::string& keys_node() const { return keys_node_; }
  const std::string& serial_node() const { return serial_node_; }

 private:
  explicit UsbGadget(std::string root) : root_(std::move(root)) {}
  bool build(const std::string& serial, std::string* error);
  void take_down();

  const std::string root_;
  std::string report_node_, keys_node_, serial_node_;
};

// The gadget's name is safe as one element of a configfs path.
bool valid_gadget_name(const std::string& name);

}  // namespace pensim
