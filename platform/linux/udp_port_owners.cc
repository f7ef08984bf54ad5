// Who owns a UDP port, from the kernel's socket tables. A line of
// /proc/net/udp (udp6 alike, with 32 hexadecimal digits of address):
//   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid ...
//    0: 0100007F:6978 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000 ...
#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/backends.h"

namespace platform {

namespace {

constexpr int kUidColumn = 7;
constexpr uint32_t kUnreadableOwner = static_cast<uint32_t>(-1);  // no user has this id

// The local port of a table line, or -1 when the line is not a socket's.
long local_port(const std::string& local_address) {
  const size_t colon = local_address.rfind(':');
  if (colon == std::string::npos || colon + 1 >= local_address.size()) return -1;
  const std::string hex = local_address.substr(colon + 1);
  if (hex.size() > 4 || hex.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) {
    return -1;
  }
  return std::stol(hex, nullptr, 16);
}

void add_owners(const char* table, uint16_t port, std::vector<uint32_t>* owners) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the column titles
  while (std::getline(in, line)) {
    std::istringstream columns(line);
    std::string column[kUidColumn + 1];
    for (std::string& c : column) columns >> c;
    if (local_port(column[1]) != port) continue;
    const std::string& uid = column[kUidColumn];
    const bool readable = !uid.empty() && uid.size() <= 10 &&
                          uid.find_first_not_of("0123456789") == std::string::npos;
    // An owner that does not read is nobody the caller trusts.
    owners->push_back(readable ? static_cast<uint32_t>(std::stoul(uid)) : kUnreadableOwner);
  }
}

}  // namespace

std::vector<uint32_t> udp_port_owners(uint16_t port) {
  std::vector<uint32_t> owners;
  add_owners("/proc/net/udp", port, &owners);
  add_owners("/proc/net/udp6", port, &owners);
  return owners;
}

}  // namespace platform
