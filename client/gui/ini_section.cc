/*
 * Edits INI files line by line instead of parsing them into a model, so lines it does not touch
 * keep their exact text. set_ini_keys tracks the current section while walking the lines, rewrites
 * matching keys in the target section and notes where that section's last non-blank line is. It
 * inserts the remaining keys there, then writes the result through a scratch file and a rename.
 * ini_value walks the lines the same way and returns the first match.
 */
#include "client/gui/ini_section.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Settings files are small; a bigger one is not ours to rewrite.
constexpr std::streamoff kLargestFile = 1 << 20;

// Strips spaces, tabs and carriage returns at both ends, so CRLF files read like LF ones;
// all-blank input gives "".
std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// "[name]" gives "name"; anything else "" with `is_header` false.
std::string header_name(const std::string& line, bool* is_header) {
  const std::string t = trimmed(line);
  *is_header = t.size() >= 2 && t.front() == '[' && t.back() == ']';
  return *is_header ? trimmed(t.substr(1, t.size() - 2)) : "";
}

std::string key_of(const std::string& line) {
  const std::string t = trimmed(line);
  if (t.empty() || t[0] == ';' || t[0] == '#') return "";
  const size_t equals = t.find('=');
  return equals == std::string::npos ? "" : trimmed(t.substr(0, equals));
}

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  // O_NOFOLLOW refuses a symlink and O_NONBLOCK keeps open from waiting on a FIFO; fstat then
  // admits only a regular file under 1 MiB, and anything else reads as no lines.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return lines;
  struct stat info {};
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size < kLargestFile;
  std::string text;
  if (regular) {
    text.resize(static_cast<size_t>(info.st_size));
    const ssize_t n = read(fd, text.data(), text.size());
    // A failed read (-1) or an empty one leaves the text empty instead of resizing to a negative
    // size.
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  close(fd);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool write_replacing(const std::string& path, const std::string& text, std::string* error) {
  std::string scratch = path + ".XXXXXX";
  const int fd = mkstemp(scratch.data());
  if (fd < 0) {
    *error = "cannot write beside " + path + ": " + std::strerror(errno);
    return false;
  }
  fchmod(fd, 0600);
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = close(fd) == 0;
  // The rename happens only after a complete write and close, so readers see either the old file
  // or the new one; on any failure the scratch file is removed.
  if (!written || !closed || rename(scratch.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    unlink(scratch.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool set_ini_keys(const std::string& path, const std::string& section,
                  const std::map<std::string, std::string>& values, std::string* error) {
  std::vector<std::string> lines = read_lines(path);
  std::map<std::string, std::string> left = values;
  std::string current;
  size_t section_end = std::string::npos;  // where missing keys go
  for (size_t i = 0; i < lines.size(); ++i) {
    bool is_header = false;
    const std::string name = header_name(lines[i], &is_header);
    if (is_header) {
      current = name;
      // section_end starts right after the header, so an empty section gets its new keys directly
      // below it; a repeated header of the same section moves it to the later copy.
      if (current == section) section_end = i + 1;
      continue;
    }
    if (current != section) continue;
    const auto value = left.find(key_of(lines[i]));
    if (value != left.end()) {
      // The whole line is replaced, so its spacing and any trailing text are lost; erasing the key
      // from left means only its first occurrence is rewritten.
      lines[i] = value->first + " = " + value->second;
      left.erase(value);
    }
    if (!trimmed(lines[i]).empty()) section_end = i + 1;
  }
  std::vector<std::string> added;
  for (const auto& [key, value] : left) added.push_back(key + " = " + value);
  if (section_end == std::string::npos) {
    // A blank line separates the new section from preceding text; in a missing or empty file the
    // header becomes the first line.
    if (!lines.empty() && !trimmed(lines.back()).empty()) lines.push_back("");
    lines.push_back("[" + section + "]");
    section_end = lines.size();
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(section_end), added.begin(), added.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return write_replacing(path, text, error);
}

std::string ini_value(const std::string& path, const std::string& section, const std::string& key) {
  std::string current;
  for (const std::string& line : read_lines(path)) {
    bool is_header = false;
    const std::string name = header_name(line, &is_header);
    if (is_header) {
      current = name;
    } else if (current == section && key_of(line) == key) {
      return trimmed(trimmed(line).substr(trimmed(line).find('=') + 1));
    }
  }
  return "";
}
