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

}  // namespace

std::string app_data_folder() {
  std::string folder = env_or_empty("XDG_DATA_HOME");
  if (folder.empty()) folder = home_folder() + "/.local/share";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string settings_file() {
  std::string folder = env_or_empty("XDG_CONFIG_HOME");
  if (folder.empty()) folder = home_folder() + "/.config";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/zelpra/settings.ini";
}

std::string runtime_folder() {
  std::string folder = env_or_empty("XDG_RUNTIME_DIR");
  if (!folder.empty()) return folder;
  // A private folder in /tmp; refuse one that somebody else owns, so no
  // other user can plant or hold our lock files.
  folder = "/tmp/zelpra-" + std::to_string(getuid());
  mkdir(folder.c_str(), 0700);
  struct stat st{};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != getuid()) {
    return home_folder();
  }
  return folder;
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
