#include "device/firmware/firmware_versions.h"

#include <algorithm>
#include <cstring>

std::string version_of(const std::string& name) {
  const size_t underscore = name.rfind('_');
  std::string part = underscore == std::string::npos ? name : name.substr(underscore + 1);
  const size_t bin = part.find(".bin");
  if (part.size() >= 4 && bin != std::string::npos && bin > 0) {
    part.erase(part.rfind('.'));
  }
  return part;
}

int compare_versions(const std::string& a, const std::string& b) {
  const std::string va = version_of(a), vb = version_of(b);
  // Byte-wise, as unsigned bytes, up to the first difference or the end
  // of the shorter text (where the shorter one is lower).
  const int order = std::memcmp(va.data(), vb.data(), std::min(va.size(), vb.size()));
  if (order != 0) return order;
  return va.size() < vb.size() ? -1 : (va.size() > vb.size() ? 1 : 0);
}
