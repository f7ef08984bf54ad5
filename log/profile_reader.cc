#include "log/profile_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sstream>

namespace {

constexpr size_t kMaxValue = 1024;
// Far more than any profile needs; the rest of a bigger file is not read.
constexpr size_t kMaxProfileBytes = 65536;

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

// The first kMaxProfileBytes of a regular file; nothing for anything else
// (a FIFO is refused without waiting for a writer, a device is not read).
std::string regular_file_text(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  struct stat st{};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    text.resize(kMaxProfileBytes);
    size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, &text[got], text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    text.resize(got);
  }
  close(fd);
  return text;
}

}  // namespace

ProfileSection ProfileSection::read(const std::string& path, const std::string& section) {
  ProfileSection result;
  std::istringstream in(regular_file_text(path));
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
