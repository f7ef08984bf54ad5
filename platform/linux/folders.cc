#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {
namespace {

std::string home_folder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "/tmp";
}

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value && *value == '/' ? value : "";
}

std::string without_trailing_slashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string parent_of(const std::string& folder) {
  const size_t slash = folder.rfind('/');
  return slash == 0 ? "/" : folder.substr(0, slash);
}

// Nobody else can rename or replace what is in `folder`: it is ours or
// root's, and others may write to it only when it is sticky (as /tmp is).
bool guards_its_entries(const std::string& folder) {
  struct stat st{};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const bool trusted_owner = st.st_uid == getuid() || st.st_uid == 0;
  const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return trusted_owner && (!others_write || (st.st_mode & S_ISVTX) != 0);
}

// A folder in which no other user can plant, remove or hold a lock file:
// a real folder (not a link to one), ours, writable by nobody else, in a
// parent that keeps it from being swapped.
bool is_private_folder(const std::string& folder) {
  struct stat st{};
  return !folder.empty() && lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
         guards_its_entries(parent_of(folder));
}

// Makes `folder` (mode 0700) unless something is there already; whatever
// is there must pass as private.
bool make_private_folder(const std::string& folder) {
  mkdir(folder.c_str(), 0700);
  return is_private_folder(folder);
}

std::string home_folder_or(const char* variable, const char* below_home) {
  const std::string folder = env_or_empty(variable);
  return without_trailing_slashes(folder.empty() ? home_folder() + below_home : folder);
}

}  // namespace

std::string app_data_folder() {
  return home_folder_or("XDG_DATA_HOME", "/.local/share");
}

std::string settings_file() {
  return home_folder_or("XDG_CONFIG_HOME", "/.config") + "/zelpra/settings.ini";
}

// The session's runtime folder when there is a usable one; else our own
// folder in the temporary folder; else, when someone else has taken that
// name (or made it a link), one in the user's cache folder. Never a folder
// another user could reach: a lock there could be held or replaced by them.
std::string runtime_folder() {
  const std::string session = without_trailing_slashes(env_or_empty("XDG_RUNTIME_DIR"));
  if (is_private_folder(session)) return session;
  const std::string user = "zelpra-" + std::to_string(getuid());
  std::string temporary = env_or_empty("TMPDIR");
  temporary = without_trailing_slashes(temporary.empty() ? "/tmp" : temporary) + "/" + user;
  if (make_private_folder(temporary)) return temporary;
  const std::string cache = home_folder_or("XDG_CACHE_HOME", "/.cache");
  make_folder_path(cache);
  const std::string cached = cache + "/" + user;
  return make_private_folder(cached) ? cached : "";
}

std::string module_path() {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : "";
}

std::string module_directory() {
  const std::string path = module_path();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool folder_exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_folder(const std::string& path) {
  return mkdir(path.c_str(), 0755) == 0;
}

bool make_folder_path(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
  mkdir(path.c_str(), 0700);
  return folder_exists(path);
}

}  // namespace platform
