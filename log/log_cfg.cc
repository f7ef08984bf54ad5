/*
 * Builds the log engine's settings from one profile section. load resolves the profile path, reads
 * its keys through ProfileSection, then clamps maxsize. Numbers are read with base detection into
 * 32-bit fields, and level and style keys also accept names from small tables of comma-separated
 * alternatives. A key that is missing or does not read leaves its field unchanged.
 */
#include "log/log_cfg.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "log/profile_reader.h"
#include "platform/folders.h"

namespace {

struct NamedValue {
  const char* names;  // comma-separated alternatives
  int32_t value;
};

// Names are matched without regard to case; "all" gives -1, which sets every bit of the mask.
constexpr NamedValue kLevelNames[] = {
    {"low,warning", 7}, {"normal,medium,info", 15}, {"detail,debug", 63},
    {"all,full", -1},   {"none", 0},
};
constexpr NamedValue kStyleNames[] = {
    {"short,simple", 61}, {"long,normal", 126}, {"all,full", 255}, {"none", 256},
};

// Splits on ';' or ',' and trims spaces and tabs, skipping blank entries: "a;;b" gives "a" and
// "b".
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(";,", start);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(start, end - start);
    const size_t first = entry.find_first_not_of(" \t");
    if (first != std::string::npos) {
      entries.push_back(entry.substr(first, entry.find_last_not_of(" \t") - first + 1));
    }
    start = end + 1;
  }
  return entries;
}

template <size_t N>
int32_t value_of_name(const NamedValue (&table)[N], const std::string& name, bool* found) {
  for (const NamedValue& entry : table) {
    for (const std::string& alternative : split_list(entry.names)) {
      if (strcasecmp(alternative.c_str(), name.c_str()) == 0) {
        *found = true;
        return entry.value;
      }
    }
  }
  *found = false;
  return 0;
}

// Base-detected 32-bit number ("0x" hexadecimal, "0" octal, else decimal);
// false when the text is not wholly a number.
bool read_number(const std::string& text, int32_t* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long number = std::strtoll(text.c_str(), &end, 0);
  // Accepts values up to UINT32_MAX, so "0xFFFFFFFF" reads as -1 through the unsigned cast;
  // anything below INT32_MIN or above that bound is rejected.
  if (errno != 0 || *end != '\0' || number < INT32_MIN || number > UINT32_MAX) return false;
  *value = static_cast<int32_t>(static_cast<uint32_t>(number));
  return true;
}

void read_number_key(const ProfileSection& keys, const char* key, int32_t* field) {
  read_number(keys.get(key), field);
}

void read_flag_key(const ProfileSection& keys, const char* key, bool* field) {
  int32_t number = 0;
  if (read_number(keys.get(key), &number)) *field = number != 0;
}

void read_string_key(const ProfileSection& keys, const char* key, std::string* field) {
  const std::string text = keys.get(key);
  // An empty value keeps the field, so a string key cannot be cleared from the profile.
  if (!text.empty()) *field = text;
}

// A level mask or style: a number when it reads as a non-zero one, else a
// name, else the number 0; true when the key gave a value.
template <size_t N>
bool read_named_key(const ProfileSection& keys, const char* key,
                    const NamedValue (&names)[N], int32_t* field) {
  const std::string text = keys.get(key);
  int32_t number = 0;
  const bool is_number = read_number(text, &number);
  if (is_number && number != 0) {
    *field = number;
    return true;
  }
  bool found = false;
  const int32_t named = value_of_name(names, text, &found);
  // "none" gives 0 through the table and "0" gives 0 as a number, but unknown text such as
  // "verbose" leaves the field alone and returns false.
  if (found || is_number) *field = found ? named : 0;
  return found || is_number;
}

bool is_relative(const std::string& path) {
  // A path starting with "/" or two backslashes, or one holding a ':', counts as absolute:
  // "logs/a.ini" is taken beside the program, but "C:/a.ini" is not.
  return !path.empty() && path[0] != '/' && path.rfind("\\\\", 0) != 0 &&
         path.find(':') == std::string::npos;
}

}  // namespace

Log_Cfg_T::Log_Cfg_T(std::string file_arg, std::string title_arg, int32_t mode_arg)
    : file(std::move(file_arg)),
      title(std::move(title_arg)),
      style(mode_arg == kModeAppendBinary || mode_arg == kModeTruncateBinary ? 256 : 255),
      mode(mode_arg) {}

void Log_Cfg_T::load(const std::string& section_name, const std::string& profile_path) {
  if (!section_name.empty()) section = section_name;
  if (!profile_path.empty()) profile = profile_path;
  // Runs even when the profile is empty; is_relative treats an empty path as absolute, so it stays
  // empty and no keys are read.
  profile = path_beside_program(profile);
  if (!profile.empty()) load_keys();
  // Applied after the keys, so a profile maxsize of 1000 still ends as kMinLogSize.
  if (maxsize < kMinLogSize) maxsize = kMinLogSize;
}

void Log_Cfg_T::load_keys() {
  profile_time = file_modification_time(profile);
  const ProfileSection keys = ProfileSection::read(profile, section);

  read_number_key(keys, "maxsize", &maxsize);
  read_number_key(keys, "maxcount", &maxcount);
  read_number_key(keys, "output", &output);
  read_number_key(keys, "subjects", &subjects);
  read_flag_key(keys, "overwrite", &overwrite);
  read_flag_key(keys, "flush", &flush);
  read_flag_key(keys, "head", &head);
  int32_t number = 0;
  // Out-of-range values, such as mode 4, are ignored rather than clamped.
  if (read_number(keys.get("mode"), &number) && number >= 0 && number <= 3) mode = number;
  if (read_number(keys.get("charset"), &number) && number >= 0 && number < 3) charset = number;
  read_string_key(keys, "locale", &locale);
  read_string_key(keys, "title", &title);
  read_string_key(keys, "file", &file);
  if (!keys.get("include").empty()) include = split_list(keys.get("include"));
  if (!keys.get("exclude").empty()) exclude = split_list(keys.get("exclude"));

  const bool level_given = read_named_key(keys, "level", kLevelNames, &level);
  read_named_key(keys, "style", kStyleNames, &style);
  const bool console_given = read_named_key(keys, "console_level", kLevelNames, &console_level);
  // The console level follows level unless the profile gives its own.
  if (level_given && !console_given) console_level = level;
}

void Log_Cfg_T::merge(const Log_Cfg_T& main) {
  file = main.file;
  title = main.title;
}

std::string path_beside_program(const std::string& path) {
  if (!is_relative(path)) return path;
  return platform::module_directory() + path;
}

timespec file_modification_time(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? st.st_mtim : timespec{};
}
