#include "log/profile_reader.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace {

constexpr size_t kMaxValue = 1024;

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// "[name]" gives "name" in lower case; anything else gives nothing.
bool section_header(const std::string& line, std::string* name) {
  if (line.size() < 2 || line.front() != '[') return false;
  const size_t close = line.find(']');
  if (close == std::string::npos) return false;
  *name = lower(trimmed(line.substr(1, close - 1)));
  return true;
}

}  // namespace

ProfileSection ProfileSection::read(const std::string& path, const std::string& section) {
  ProfileSection result;
  std::ifstream in(path);
  const std::string wanted = lower(section);
  bool inside = false;
  std::string raw;
  while (std::getline(in, raw)) {
    const std::string line = trimmed(raw);
    std::string name;
    if (section_header(line, &name)) {
      inside = name == wanted;
      continue;
    }
    if (!inside || line.empty() || line[0] == ';' || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = lower(trimmed(line.substr(0, equals)));
    // The first occurrence of a key wins, as with the system's own reader.
    if (!key.empty() && !result.values_.count(key)) {
      result.values_[key] = trimmed(line.substr(equals + 1)).substr(0, kMaxValue);
    }
  }
  return result;
}

std::string ProfileSection::get(const std::string& key) const {
  const auto it = values_.find(lower(key));
  return it == values_.end() ? "" : it->second;
}
