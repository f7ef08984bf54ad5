#include "log/log_backups.h"

#include <dirent.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "log/log_file.h"

namespace {

// Enough for any number of rotations a second could see: each copies at
// least the smallest size limit.
constexpr int kMaxBackupsPerSecond = 999;

// "YYYY-MM-DD_HH-MM-SS", as backup_time_text writes it.
constexpr const char* kTimePattern =
    "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]_[0-9][0-9]-[0-9][0-9]-[0-9][0-9]";

// The folder with its trailing "/" ("./" when there is none), and the file
// name without its extension.
void split_path(const std::string& file, std::string* folder, std::string* stem) {
  const size_t slash = file.rfind('/');
  *folder = slash == std::string::npos ? "./" : file.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  *stem = name.substr(0, name.rfind('.'));
}

// Only names of our own making: a file that merely starts like the log's
// name is no backup of it and is never deleted. The stem is compared as it
// is, so that characters a pattern would read as wildcards match only
// themselves.
bool is_backup_name(const std::string& stem, const std::string& name) {
  const std::string start = stem + "_";
  if (name.compare(0, start.size(), start) != 0) return false;
  const std::string rest = name.substr(start.size());
  const std::string first = std::string(kTimePattern) + ".log";
  const std::string later = std::string(kTimePattern) + "_[0-9][0-9][0-9].log";
  return fnmatch(first.c_str(), rest.c_str(), 0) == 0 ||
         fnmatch(later.c_str(), rest.c_str(), 0) == 0;
}

std::string file_name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string backup_name(const std::string& file, const std::string& time_text, int attempt) {
  const size_t slash = file.rfind('/');
  const size_t dot = file.rfind('.');
  const bool has_extension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash);
  std::string name = (has_extension ? file.substr(0, dot) : file) + "_" + time_text;
  if (attempt > 0) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%03d", attempt);
    name += suffix;
  }
  return name + ".log";
}

std::vector<std::string> list_backups(const std::string& file) {
  std::string folder, stem;
  split_path(file, &folder, &stem);
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (is_backup_name(stem, entry->d_name)) names.push_back(entry->d_name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  for (std::string& name : names) name = folder + name;
  return names;
}

namespace {

// The first attempt whose name sorts after every backup there is, so that
// pruning, which goes by that order, takes the newest for the newest: the
// name of this second's first backup may have been pruned already. 0 when
// there is none (the clock went back): any free name will do then.
int first_attempt_after_the_newest(const std::string& file, const std::string& time_text) {
  const std::vector<std::string> backups = list_backups(file);
  if (backups.empty()) return 0;
  const std::string newest = file_name_of(backups.back());
  for (int attempt = 0; attempt <= kMaxBackupsPerSecond; ++attempt) {
    if (file_name_of(backup_name(file, time_text, attempt)) > newest) return attempt;
  }
  return 0;
}

}  // namespace

int back_up_log_file(const std::string& file, const std::string& time_text) {
  int error = EEXIST;
  for (int attempt = first_attempt_after_the_newest(file, time_text);
       attempt <= kMaxBackupsPerSecond && error == EEXIST; ++attempt) {
    error = copy_log_file(file, backup_name(file, time_text, attempt));
  }
  return error;
}

void prune_backups(const std::string& file, int32_t maxcount) {
  if (maxcount < 1) return;
  const std::vector<std::string> backups = list_backups(file);
  const size_t keep = static_cast<size_t>(maxcount) - 1;
  for (size_t i = 0; i + keep < backups.size(); ++i) unlink(backups[i].c_str());
}
