/*
 * Turns the console's typed record into a start_recorder. It resolves the recordings folder
 * against the console's working folder and makes a fresh folder named after the time there. Only
 * then does it rewrite the request with that folder's encoded path and the record settings.
 */
#include "tools/zelpractl/record_shortcut.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Tries "-2", "-3", ... after the bare time; more recordings than this in
// one second are not a person typing.
constexpr int kMostFoldersPerSecond = 100;

std::string local_time_name(std::time_t when) {
  std::tm parts{};
  localtime_r(&when, &parts);
  char name[32];
  // The name has 19 characters, YYYY-MM-DD_HH-MM-SS in local time, and fits the 32-byte buffer.
  std::strftime(name, sizeof name, "%Y-%m-%d_%H-%M-%S", &parts);
  return name;
}

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char* cwd = getcwd(nullptr, 0);
  const std::string base = cwd ? cwd : "";
  std::free(cwd);
  return base + "/" + path;
}

Json::Value default_settings() {
  Json::Value settings;
  settings["compress"] = 0;
  settings["noise"] = 0;
  settings["gain"] = 1;
  settings["autoTran"] = 0;
  return settings;
}

}  // namespace

std::string make_recording_folder(const std::string& parent, std::time_t when,
                                  std::string* error) {
  const std::string base = parent + "/" + local_time_name(when);
  for (int n = 1; n <= kMostFoldersPerSecond; ++n) {
    const std::string folder = n == 1 ? base : base + "-" + std::to_string(n);
    // mkdir makes only what is not there yet, a link included: the folder
    // is new and ours.
    if (mkdir(folder.c_str(), 0700) == 0) return folder;
    // EEXIST means the name is taken, so the next suffix is tried: a second recording in the same
    // second gets "-2". Any other error, such as a missing parent, stops at once.
    if (errno != EEXIST) {
      *error = "cannot make " + folder + ": " + std::strerror(errno);
      return "";
    }
  }
  *error = "cannot make a new folder in " + parent + ": too many named " + base;
  return "";
}

bool expand_record_shortcut(const std::string& recordings, std::time_t now,
                            TypedRequest* request, std::string* error) {
  if (recordings.empty()) {
    *error = "'record' needs the folder for recordings: start with --recordings DIR";
    return false;
  }
  // The request stays untouched on failure, because it is rewritten only after the folder exists.
  const std::string folder = make_recording_folder(absolute(recordings), now, error);
  if (folder.empty()) return false;
  Json::Value data;
  data["data_path"] = encode_client_path(folder);
  // Typed settings replace the defaults whole; they are not merged with them.
  data["record_settings"] = request->data.isNull() ? default_settings() : request->data;
  request->req = "start_recorder";
  request->data = data;
  return true;
}
