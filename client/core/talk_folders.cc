/*
 * Creates a new folder for each recording under a talks root. make_parents first creates the root
 * one path component at a time. Then one mkdir per candidate name claims the first free name for
 * the minute, suffixed " (2)" up to " (100)". Because mkdir fails on an existing entry, two starts
 * can never get the same folder.
 */
#include "client/core/talk_folders.h"

#include <sys/stat.h>

#include <QStandardPaths>
#include <cerrno>
#include <cstring>

namespace {

// More talks than this started in one minute are not a presenter.
constexpr int kMostFoldersPerMinute = 100;

std::string minute_name(std::time_t when) {
  std::tm parts{};
  // The folder name uses local time, not UTC.
  localtime_r(&when, &parts);
  char name[32];
  std::strftime(name, sizeof name, "%Y-%m-%d %H.%M", &parts);
  return name;
}

// Makes `path` and its missing parents; true when it is a folder after.
bool make_parents(const std::string& path, std::string* error) {
  // The search starts at index 1 so that the leading "/" is never made on its own. For
  // "/home/a/Talks" the loop makes "/home", "/home/a" and then the whole path.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = "cannot make " + part + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  // An existing non-folder along the way passes mkdir as EEXIST, so only this check catches it.
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = path + " is not a folder";
    return false;
  }
  return true;
}

}  // namespace

std::string make_talk_folder(const std::string& root, std::time_t when, std::string* error) {
  // An embedded NUL would cut the path short when it is passed to mkdir.
  if (root.empty() || root[0] != '/' || root.find('\0') != std::string::npos) {
    *error = "the talks folder must be an absolute path";
    return "";
  }
  if (!make_parents(root, error)) return "";
  const std::string base = root + (root.back() == '/' ? "" : "/") + minute_name(when);
  for (int n = 1; n <= kMostFoldersPerMinute; ++n) {
    const std::string path = n == 1 ? base : base + " (" + std::to_string(n) + ")";
    if (mkdir(path.c_str(), 0700) == 0) return path;
    // Only EEXIST moves on to the next suffix. Any other failure ends the search.
    if (errno != EEXIST) {
      *error = "cannot make " + path + ": " + std::strerror(errno);
      return "";
    }
  }
  *error = "too many talks this minute in " + root;
  return "";
}

std::string default_talks_root() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString() +
         "/Talks";
}
