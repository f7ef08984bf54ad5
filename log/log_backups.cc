#include "log/log_backups.h"

#include <dirent.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>

namespace {

// The folder with its trailing "/" ("./" when there is none), and the file
// name without its extension.
void split_path(const std::string& file, std::string* folder, std::string* stem) {
  const size_t slash = file.rfind('/');
  *folder = slash == std::string::npos ? "./" : file.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  *stem = name.substr(0, name.rfind('.'));
}

}  // namespace

std::string backup_name(const std::string& file, const std::string& time_text) {
  const size_t slash = file.rfind('/');
  const size_t dot = file.rfind('.');
  const bool has_extension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_extension ? file.substr(0, dot) : file) + "_" + time_text + ".log";
}

std::vector<std::string> list_backups(const std::string& file) {
  std::string folder, stem;
  split_path(file, &folder, &stem);
  const std::string pattern = stem + "_*.log";
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (fnmatch(pattern.c_str(), entry->d_name, 0) == 0) {
        names.push_back(entry->d_name);
      }
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  for (std::string& name : names) name = folder + name;
  return names;
}

void prune_backups(const std::string& file, int32_t maxcount) {
  if (maxcount < 1) return;
  const std::vector<std::string> backups = list_backups(file);
  if (backups.size() >= static_cast<size_t>(maxcount)) unlink(backups.front().c_str());
}
