#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The folder of a recording's slide snapshots and what goes into it: the
// JPEG files and the index file vad.json. Nothing is written through a
// symbolic link, and no existing file is replaced: the folder is held open,
// so it stays the one that was made even if its path is changed meanwhile.
// Safe from any thread.
class SnapshotFolder {
 public:
  // Makes the folder `path` unless it is one already (one level: its parent
  // must exist) and opens it. Null when it is something else, cannot be
  // made or opened, or is not ours alone (another user owns it, or others
  // may write to it): then "create dir error!" goes to standard error and
  // the reason to the log.
  static std::shared_ptr<SnapshotFolder> open(const std::string& path);
  ~SnapshotFolder();
  SnapshotFolder(const SnapshotFolder&) = delete;
  SnapshotFolder& operator=(const SnapshotFolder&) = delete;

  // Writes the new file `name` with `bytes`. False, with nothing left
  // behind, when it cannot (the name is taken, the disk is full).
  bool write_new_file(const std::string& name, const std::vector<uint8_t>& bytes);
  // Appends `line` to vad.json (made when missing) in one write. False when
  // vad.json is not a regular file of its own or cannot be written.
  bool append_index_line(const std::string& line);
  // Removes the file `name` (one this folder wrote).
  void remove_file(const std::string& name);

  static constexpr const char* kIndexFile = "vad.json";

 private:
  explicit SnapshotFolder(int fd) : fd_(fd) {}
  const int fd_;
};
