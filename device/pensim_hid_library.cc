/*
 * Implements the HidLibrary functions over the pen simulator's socket. enumerate asks the
 * simulator for its device list; open_path opens a connection that stays open as the device; reads
 * and writes pass whole messages over it. pensim_hid_library stores the socket path that every
 * function reads and returns the table.
 */
#include "device/pensim_hid_library.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include "device/pen_protocol.h"
#include "platform/sim/pensim_link.h"

namespace {

using pen_protocol::kProductId;
using pen_protocol::kVendorId;

// The library's functions are plain function pointers, so the socket they
// talk to is process-wide.
std::mutex g_path_mutex;
std::string g_socket_path;  // guarded by g_path_mutex

std::string socket_path() {
  std::lock_guard<std::mutex> lock(g_path_mutex);
  return g_socket_path;
}

// What a hid_device* handed out by this library points to.
struct PensimDevice {
  int fd;
};

PensimDevice* device_of(hid_device* device) { return reinterpret_cast<PensimDevice*>(device); }

wchar_t* wide_copy(const std::string& text) {
  auto* wide = static_cast<wchar_t*>(std::calloc(text.size() + 1, sizeof(wchar_t)));
  // Each byte becomes one wide character as it is, with no multi-byte decoding.
  for (size_t i = 0; wide && i < text.size(); ++i) wide[i] = static_cast<unsigned char>(text[i]);
  return wide;
}

int sim_init() { return 0; }

hid_device_info* sim_enumerate(unsigned short vendor, unsigned short product) {
  // A zero vendor or product matches anything, and any other id than the dongle's gets an empty
  // list.
  if ((vendor != 0 && vendor != kVendorId) || (product != 0 && product != kProductId)) {
    return nullptr;
  }
  std::string reply;
  const int fd = pensim_link::request(socket_path(), pensim_link::kEnumerate, &reply);
  if (fd < 0) return nullptr;
  close(fd);
  hid_device_info* first = nullptr;
  hid_device_info** tail = &first;
  std::istringstream lines(reply);
  // Each reply line is a path, a tab and a serial number; a line without a tab gets an empty
  // serial.
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    // calloc leaves every other field zero, so usage_page is 0 and report_interfaces keeps these
    // in reply order behind any vendor collection.
    auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
    if (!info) break;
    info->path = strdup(line.substr(0, tab).c_str());
    info->vendor_id = kVendorId;
    info->product_id = kProductId;
    info->serial_number = wide_copy(tab == std::string::npos ? "" : line.substr(tab + 1));
    *tail = info;
    tail = &info->next;
  }
  return first;
}

// Frees with free to match the calloc and strdup in sim_enumerate; only lists from this library
// belong here.
void sim_free_enumeration(hid_device_info* devices) {
  while (devices) {
    hid_device_info* next = devices->next;
    std::free(devices->path);
    std::free(devices->serial_number);
    std::free(devices);
    devices = next;
  }
}

hid_device* sim_open_path(const char* path) {
  std::string reply;
  const int fd = pensim_link::request(socket_path(), std::string(pensim_link::kOpen) + path, &reply);
  if (fd < 0) return nullptr;
  if (reply != pensim_link::kOk) {
    close(fd);
    return nullptr;
  }
  // The device owns the connection's descriptor until sim_close closes it and deletes the device.
  return reinterpret_cast<hid_device*>(new PensimDevice{fd});
}

int sim_read_timeout(hid_device* device, unsigned char* data, size_t length, int milliseconds) {
  bool closed = false;
  const auto report = pensim_link::receive_message(device_of(device)->fd, milliseconds, &closed);
  // A timeout with no message gives 0, distinct from a closed connection.
  if (closed) return -1;  // unplugged
  if (!report) return 0;
  const size_t n = std::min(length, report->size());
  std::memcpy(data, report->data(), n);
  return static_cast<int>(n);
}

int sim_write(hid_device* device, const unsigned char* data, size_t length) {
  const std::string report(reinterpret_cast<const char*>(data), length);
  return pensim_link::send_message(device_of(device)->fd, report) ? static_cast<int>(length) : -1;
}

void sim_close(hid_device* device) {
  close(device_of(device)->fd);
  delete device_of(device);
}

}  // namespace

HidLibrary pensim_hid_library(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(g_path_mutex);
    g_socket_path = path;
  }
  return HidLibrary{sim_init,         sim_enumerate, sim_free_enumeration, sim_open_path,
                    sim_read_timeout, sim_write,     sim_close};
}
