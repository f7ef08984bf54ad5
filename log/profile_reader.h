#pragma once
#include <map>
#include <string>

// The keys of one section of an INI-style profile file:
//   [logger]
//   level = detail      ; lines starting with ";" or "#" are comments
// Section and key names compare without case; keys and values are trimmed;
// a value is cut to 1024 characters. Only a regular file is read, and only
// its first 64 KiB. A file that is missing, unreadable or not a regular
// file, or that lacks the section, gives no keys. Safe from any thread.
class ProfileSection {
 public:
  static ProfileSection read(const std::string& path, const std::string& section);

  // The key's value, or the empty string when the key is missing.
  std::string get(const std::string& key) const;

 private:
  std::map<std::string, std::string> values_;  // keys in lower case
};
