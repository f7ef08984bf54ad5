/*
 * Keeps the process ids of started effect programs in memory and mirrors them in a file of the
 * runtime folder. start and end_all change the list under the mutex and rewrite the file after
 * each change, removing it when the list empties. create registers an exit hook that calls end_all
 * through a weak pointer. end_leftovers needs no instance: at start-up it reads a previous run's
 * file and tries to end each id as one of the effect programs.
 */
#include "pointer/effect_programs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "log/log_line.h"
#include "platform/process.h"
#include "pointer/pointer_modes.h"

namespace {

// The file holds a few process ids; anything longer is not ours.
constexpr size_t kMaxFileBytes = 4096;
// At most this many ids are taken from the file; further lines are ignored.
constexpr size_t kMaxLeftovers = 64;

std::string file_path(platform::Env& env) {
  const std::string folder = env.runtime_folder();
  // Without a runtime folder there is no file, so writing and ending leftovers are both skipped.
  return folder.empty() ? std::string() : folder + "/" + EffectPrograms::kFileName;
}

// The process ids the file names: only from a regular file of this user's,
// read whole and within its bound.
std::vector<int> read_pids(const std::string& path) {
  std::vector<int> pids;
  // O_NOFOLLOW refuses a symlink in the file's place and O_NONBLOCK keeps a FIFO from blocking the
  // open; the fstat test below then accepts only a regular file owned by this user.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return pids;
  struct stat info {};
  // One read into a buffer of the bound is taken as the whole file.
  std::string text(kMaxFileBytes, '\0');
  ssize_t size = -1;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
      size_t(info.st_size) <= kMaxFileBytes) {
    size = read(fd, text.data(), text.size());
  }
  close(fd);
  if (size <= 0) return pids;
  text.resize(size_t(size));
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line) && pids.size() < kMaxLeftovers;) {
    char* end = nullptr;
    const long pid = std::strtol(line.c_str(), &end, 10);
    // A line counts only if strtol consumes it to its end and the value lies between 1 and 2^22 -
    // 1: "123" passes, "123x" and "0" do not.
    if (end != line.c_str() && *end == '\0' && pid > 0 && pid < (1L << 22)) pids.push_back(int(pid));
  }
  return pids;
}

}  // namespace

std::shared_ptr<EffectPrograms> EffectPrograms::create(platform::Env& env) {
  std::shared_ptr<EffectPrograms> programs(new EffectPrograms(env));
  std::weak_ptr<EffectPrograms> weak = programs;
  // The hook holds only a weak pointer, so it does not keep the object alive; once the object is
  // destroyed the hook does nothing, its destructor having ended the effects already.
  platform::add_exit_hook([weak] {
    if (const std::shared_ptr<EffectPrograms> alive = weak.lock()) alive->end_all();
  });
  return programs;
}

EffectPrograms::~EffectPrograms() { end_all(); }

void EffectPrograms::start(const std::string& command_line, const std::string& program) {
  std::lock_guard<std::mutex> lock(mutex_);
  // false: the program starts without waiting; a pid of 0 or less means it did not start, and
  // nothing is recorded.
  const int pid = env_.run_command(command_line, false);
  if (pid <= 0) return;
  started_.push_back({pid, program});
  write_file();
}

void EffectPrograms::end_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_.empty()) return;
  // Each effect is ended by its pid and program path; the list is cleared whatever the results,
  // then the file removed.
  for (const Started& effect : started_) env_.end_program_process(effect.pid, effect.program);
  started_.clear();
  write_file();
}

void EffectPrograms::write_file() {
  const std::string path = file_path(env_);
  if (path.empty()) return;
  // An empty list removes the file, so a later start-up finds no leftovers.
  if (started_.empty()) {
    unlink(path.c_str());
    return;
  }
  std::string text;
  for (const Started& effect : started_) text += std::to_string(effect.pid) + "\n";
  // The file is truncated and rewritten whole each time, with mode 0600 when created.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) {
    LogLine(kLogWarning) << "cannot note the effects started in " << path;
  }
  if (fd >= 0) close(fd);
}

void EffectPrograms::end_leftovers(platform::Env& env) {
  const std::string path = file_path(env);
  if (path.empty()) return;
  const std::string folder = env.module_directory();
  for (int pid : read_pids(path)) {
    // Both effect programs are tried for each id, by full path beside the module directory; only a
    // successful end is logged.
    for (const char* program : {pointer_modes::kSpotProgram, pointer_modes::kMagnifierProgram}) {
      if (env.end_program_process(pid, folder + program)) {
        LogLine(kLogInfo) << "ended effect " << pid << " left over from an earlier run";
      }
    }
  }
  // The file is removed even when nothing was ended.
  unlink(path.c_str());
}
