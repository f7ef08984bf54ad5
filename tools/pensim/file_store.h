#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/pensim/store_frames.h"

namespace pensim {

// Result codes the pen's file store answers with (the code byte of a reply).
enum StoreCode : uint8_t {
  kStoreDone = 0,
  kStoreNotFound = 1,   // the file, folder or a parent folder is missing
  kStoreRefused = 2,    // the path leaves the store, or crosses a symbolic link
  kStoreFailed = 3,     // wrong kind, already there, bad position, I/O error
};

// Attribute bytes of entries (as in FAT directories).
constexpr uint8_t kFolderAttribute = 0x10;
constexpr uint8_t kFileAttribute = 0x20;

// The pen's file store: a folder of the PC standing for the pen's flash.
// Device paths ("/ota/a.bin") are taken from the store's root whether or not
// they start with "/"; "." and empty components are skipped. A path with a
// ".." component, or crossing any symbolic link, is refused: the paths come
// from outside and must never reach anything beyond the folder.
// Not thread-safe; pensim uses it from its one loop thread.
class FileStore {
 public:
  // The store in the folder `root`, which must exist.
  explicit FileStore(std::string root);
  // An empty store in a new temporary folder, removed with the store; null
  // when no folder can be made.
  static std::unique_ptr<FileStore> temporary();
  ~FileStore();
  FileStore(const FileStore&) = delete;
  FileStore& operator=(const FileStore&) = delete;

  const std::string& root() const { return root_; }

  // The entries of a folder, sorted by name; files and folders only.
  StoreCode list(const std::string& path, std::vector<StoreEntry>* entries) const;
  // Up to `size` bytes from `start`; size -1 reads to the end. A start past
  // the end or a negative one fails.
  StoreCode read(const std::string& path, int32_t start, int32_t size,
                 std::vector<uint8_t>* bytes) const;
  // Writes `bytes` at `start` (a gap after the end reads as zeros); start -1
  // replaces the whole file. A missing file is made only when `create`.
  StoreCode write(const std::string& path, int32_t start, const std::vector<uint8_t>& bytes,
                  bool create);
  // Makes a folder and its missing parents; done when it is already there.
  StoreCode make_folder(const std::string& path);
  // Removes a file or a whole folder tree (never the root); done when
  // nothing is there.
  StoreCode remove(const std::string& path);
  // Moves a file or folder; the target must not exist.
  StoreCode rename(const std::string& from, const std::string& to);
  // The entry at `path` ("exist" false and code not found when missing).
  StoreCode info(const std::string& path, StoreEntry* entry) const;

 private:
  FileStore(std::string root, bool owned);
  // The local path for a device path; false when it is refused. `name` gets
  // the last component ("" for the root).
  bool resolve(const std::string& path, std::string* local, std::string* name) const;

  std::string root_;
  bool owned_;
};

}  // namespace pensim
