/*
 * Builds a USB gadget under configfs by making folders and writing attribute files, links two HID
 * functions and an ACM function into one configuration, and attaches the gadget to a device
 * controller by writing that controller's name into its UDC file. create first takes down any
 * gadget of the same name. build then writes device attributes, strings and functions in a chain
 * that stops at the first failure, and on success records the hidg and ttyGS node paths. take_down
 * undoes build in reverse: it unplugs, removes the configuration's links, then removes folders
 * innermost first, and the destructor calls it too.
 */
#include "tools/pensim/usb_gadget.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "device/pen_protocol.h"

namespace pensim {
namespace {

constexpr const char* kGadgetRoot = "/sys/kernel/config/usb_gadget/";
constexpr const char* kUdcClass = "/sys/class/udc";

// A boot keyboard: modifiers, a reserved byte and six key codes in; five
// LEDs out.
const std::vector<uint8_t> kKeyboardDescriptor = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25,
    0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x03, 0x95, 0x05,
    0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91,
    0x03, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65,
    0x81, 0x00, 0xC0};

// The vendor-defined collection: 64 bytes in, 64 bytes out, no report ids.
const std::vector<uint8_t> kReportDescriptor = {
    0x06, 0x00, 0xFF,  // usage page 0xFF00
    0x09, 0x01,        // usage 1
    0xA1, 0x01,        // application collection
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,  // bytes 0..255
    0x95, 0x40, 0x09, 0x01, 0x81, 0x02,        // 64 in
    0x95, 0x40, 0x09, 0x01, 0x91, 0x02,        // 64 out
    0xC0};

// Everything make_hid_function writes for one HID function: protocol and subclass values, report
// length in bytes and the report descriptor.
struct HidFunction {
  const char* name;
  int protocol, subclass, report_length;
  const std::vector<uint8_t>* descriptor;
};
// Linked into the configuration in this order, which is their interface
// order: the keyboard first, as the dongle lists it.
const HidFunction kKeysFunction{"hid.keys", 1, 1, 8, &kKeyboardDescriptor};
const HidFunction kPenFunction{"hid.pen", 0, 0, 64, &kReportDescriptor};
constexpr const char* kSerialFunction = "acm.GS0";

// Must be called right after the failing system call, before errno can change.
std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

bool write_attribute(const std::string& path, const void* data, size_t size, std::string* error) {
  // O_NOFOLLOW refuses a symbolic link as the last path element. A short write counts as failure.
  // Only the first error of a chain of calls is kept, so the message names the earliest step that
  // failed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  const bool ok = fd >= 0 && ::write(fd, data, size) == static_cast<ssize_t>(size);
  if (!ok && error->empty()) *error = system_error(path);
  if (fd >= 0) ::close(fd);
  return ok;
}

bool write_text(const std::string& path, const std::string& text, std::string* error) {
  return write_attribute(path, text.data(), text.size(), error);
}

std::string read_text(const std::string& path) {
  // Reads at most 63 bytes and gives "" on any failure. Attribute values keep their trailing
  // newline, which the sscanf and atoi callers tolerate.
  char buffer[64] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return "";
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

bool make_folder(const std::string& path, std::string* error) {
  // An existing folder counts as success, so building over a partly removed gadget goes through.
  if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  *error = system_error(path);
  return false;
}

std::string hex(unsigned value) {
  char text[8];
  // Four hex digits with a 0x prefix, the form the id attributes take: 0x12 becomes "0x0012".
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

// The first UDC of this machine (the dummy controller in the rig).
std::string first_udc() {
  std::string name;
  // Skips "." and ".." and any other name starting with a dot. The result is the first entry
  // readdir lists, or "" when the folder is missing or empty.
  if (DIR* dir = ::opendir(kUdcClass)) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') {
        name = entry->d_name;
        break;
      }
    }
    ::closedir(dir);
  }
  return name;
}

// "/dev/hidgN" from the function's "MAJOR:MINOR".
std::string hidg_node(const std::string& function_folder) {
  const std::string numbers = read_text(function_folder + "/dev");
  unsigned major = 0, minor = 0;
  if (std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2) return "";
  // The minor number picks the node: "243:1" plus newline gives "/dev/hidg1", and unparsable text
  // gives "".
  return "/dev/hidg" + std::to_string(minor);
}

bool make_hid_function(const std::string& root, const HidFunction& f, std::string* error) {
  const std::string folder = root + "/functions/" + f.name;
  // The function's attributes are written while it is still unlinked; linking happens later in
  // build. The chain stops at the first failed step.
  return make_folder(folder, error) &&
         write_text(folder + "/protocol", std::to_string(f.protocol), error) &&
         write_text(folder + "/subclass", std::to_string(f.subclass), error) &&
         write_text(folder + "/report_length", std::to_string(f.report_length), error) &&
         write_attribute(folder + "/report_desc", f.descriptor->data(), f.descriptor->size(),
                         error);
}

}  // namespace

bool valid_gadget_name(const std::string& name) {
  // Only ASCII letters, digits, "_" and "-", 1 to 64 of them, so a name holds neither "/" nor "."
  // and stays one path element under kGadgetRoot.
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::unique_ptr<UsbGadget> UsbGadget::create(const std::string& name, const std::string& serial,
                                             std::string* error) {
  if (!valid_gadget_name(name)) {
    *error = "bad gadget name: " + name;
    return nullptr;
  }
  std::unique_ptr<UsbGadget> gadget(new UsbGadget(kGadgetRoot + name));
  // Removes a leftover gadget of the same name before building, so its old links and controller
  // binding do not carry over; a failing build takes down what it made before returning false.
  gadget->take_down();
  if (!gadget->build(serial, error)) return nullptr;
  return gadget;
}

UsbGadget::~UsbGadget() { take_down(); }

bool UsbGadget::build(const std::string& serial, std::string* error) {
  using namespace pen_protocol;
  const std::string strings = root_ + "/strings/0x409";
  const std::string config = root_ + "/configs/c.1";
  // Each step runs only if every step before it succeeded; all three functions must exist before
  // the loop below links them.
  bool ok = make_folder(root_, error) &&
            write_text(root_ + "/idVendor", hex(kVendorId), error) &&
            write_text(root_ + "/idProduct", hex(kProductId), error) &&
            write_text(root_ + "/bcdDevice", "0x0100", error) &&
            write_text(root_ + "/bcdUSB", "0x0200", error) &&
            // Several interfaces with an ACM pair among them: the device
            // says so with interface association descriptors.
            write_text(root_ + "/bDeviceClass", "0xef", error) &&
            write_text(root_ + "/bDeviceSubClass", "0x02", error) &&
            write_text(root_ + "/bDeviceProtocol", "0x01", error) &&
            make_folder(strings, error) &&
            write_text(strings + "/manufacturer", "zelpra pensim", error) &&
            write_text(strings + "/product", "pensim dongle", error) &&
            write_text(strings + "/serialnumber", serial, error) &&
            make_folder(config, error) && make_folder(config + "/strings/0x409", error) &&
            write_text(config + "/strings/0x409/configuration", "pen", error) &&
            write_text(config + "/MaxPower", "100", error) &&
            make_hid_function(root_, kKeysFunction, error) &&
            make_hid_function(root_, kPenFunction, error) &&
            make_folder(root_ + "/functions/" + kSerialFunction, error);
  // Links are made in keys, pen, serial order, which fixes the interface numbers; once one fails,
  // no further link is tried.
  for (const char* function : {kKeysFunction.name, kPenFunction.name, kSerialFunction}) {
    const std::string target = root_ + "/functions/" + function;
    if (ok && ::symlink(target.c_str(), (config + "/" + function).c_str()) != 0) {
      *error = system_error("link " + target);
      ok = false;
    }
  }
  if (!ok) {
    // A failed step that left no message still gets one, and the partial gadget is taken down.
    if (error->empty()) *error = "cannot make the gadget";
    take_down();
    return false;
  }
  keys_node_ = hidg_node(root_ + "/functions/" + kKeysFunction.name);
  report_node_ = hidg_node(root_ + "/functions/" + kPenFunction.name);
  const std::string port = read_text(root_ + "/functions/" + kSerialFunction + "/port_num");
  // An unreadable port_num makes atoi("") return 0, giving "/dev/ttyGS0".
  serial_node_ = "/dev/ttyGS" + std::to_string(std::atoi(port.c_str()));
  return true;
}

bool UsbGadget::plug(std::string* error) {
  const std::string udc = first_udc();
  if (udc.empty()) {
    *error = std::string("no USB device controller in ") + kUdcClass + " (load dummy_hcd)";
    return false;
  }
  // The controller's name is written without a newline; an empty name is refused above with a hint
  // in the error.
  return write_text(root_ + "/UDC", udc, error);
}

void UsbGadget::unplug() {
  std::string ignored;
  // An unplugged gadget refuses the write; nothing to undo then.
  write_text(root_ + "/UDC", "\n", &ignored);
}

void UsbGadget::take_down() {
  struct stat st{};
  // Nothing to take down when the gadget folder does not exist.
  if (::lstat(root_.c_str(), &st) != 0) return;
  unplug();
  const std::string config = root_ + "/configs/c.1";
  // Links into the configuration are removed before the folders they point to; failures of unlink
  // and rmdir are ignored, leaving any such folder as it is.
  for (const char* function : {kKeysFunction.name, kPenFunction.name, kSerialFunction}) {
    ::unlink((config + "/" + function).c_str());
  }
  // configfs takes folders down one by one, the innermost first.
  for (const std::string& folder :
       {config + "/strings/0x409", config, root_ + "/functions/" + kKeysFunction.name,
        root_ + "/functions/" + kPenFunction.name, root_ + "/functions/" + kSerialFunction,
        root_ + "/strings/0x409", root_}) {
    ::rmdir(folder.c_str());
  }
}

}  // namespace pensim
