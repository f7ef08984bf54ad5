/*
 * Maps device paths onto a host folder and carries out file-store requests there, answering each
 * with a StoreCode. Every public operation first passes its path through resolve, which builds the
 * host path one component at a time and refuses ".." or any symbolic link on the way. describe
 * then reports only regular files and folders, so links and special files behave as absent. File
 * access uses open with O_NOFOLLOW and positional pread/pwrite through a small descriptor owner. A
 * store made by temporary owns its folder and deletes the whole tree when destroyed.
 */
#include "tools/pensim/file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "device/pen_protocol.h"

namespace pensim {
namespace {

namespace fs = std::filesystem;

// A missing file or a path through a non-folder reads as not found; every other error is a plain
// failure.
StoreCode from_errno(int error) {
  return error == ENOENT || error == ENOTDIR ? kStoreNotFound : kStoreFailed;
}

// Sizes above INT32_MAX are reported as INT32_MAX, since entries carry a signed 32-bit size.
int32_t clamp_size(off_t size) { return static_cast<int32_t>(std::min<off_t>(size, INT32_MAX)); }

bool describe(const std::string& local, const std::string& name, StoreEntry* entry) {
  struct stat st{};
  // lstat does not follow a final link, so a link, device or socket is reported as missing rather
  // than described.
  if (lstat(local.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) return false;
  entry->exist = true;
  entry->attribute = S_ISDIR(st.st_mode) ? kFolderAttribute : kFileAttribute;
  entry->name = name;
  entry->size = S_ISDIR(st.st_mode) ? 0 : clamp_size(st.st_size);
  return true;
}

// Closes the descriptor when it goes out of scope, so every early return in read and write
// releases it. A negative descriptor from a failed open is left alone.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

FileStore::FileStore(std::string root) : FileStore(std::move(root), false) {}

FileStore::FileStore(std::string root, bool owned) : root_(std::move(root)), owned_(owned) {}

std::unique_ptr<FileStore> FileStore::temporary() {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the X's in place, so pattern becomes the new folder's path.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pensim-store-XXXXXX";
  if (!mkdtemp(pattern.data())) return nullptr;
  return std::unique_ptr<FileStore>(new FileStore(pattern, true));
}

FileStore::~FileStore() {
  std::error_code ignored;
  // Only a store created by temporary deletes its folder, and errors while deleting are ignored.
  if (owned_) fs::remove_all(root_, ignored);
}

bool FileStore::resolve(const std::string& path, std::string* local, std::string* name) const {
  *local = root_;
  name->clear();
  std::istringstream parts(path);
  for (std::string part; std::getline(parts, part, '/');) {
    // Example: "//ota/./a.bin" yields root/ota/a.bin with name "a.bin", while "ota/../x" is
    // refused.
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    *local += "/" + part;
    *name = part;
    // Checked one component at a time, so that no link, wherever it points,
    // can carry a later component outside the store.
    struct stat st{};
    // Components that do not exist yet pass because lstat fails on them; this is what lets write
    // and make_folder name new entries.
    if (lstat(local->c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
  }
  return true;
}

StoreCode FileStore::list(const std::string& path, std::vector<StoreEntry>* entries) const {
  std::string local, name;
  if (!resolve(path, &local, &name)) return kStoreRefused;
  StoreEntry folder;
  if (!describe(local, name, &folder)) return kStoreNotFound;
  if (folder.attribute != kFolderAttribute) return kStoreFailed;
  std::error_code error;
  // With the error_code form, a failure to open the folder ends the loop at once, and the result
  // below is then failed.
  for (const fs::directory_entry& item : fs::directory_iterator(local, error)) {
    StoreEntry entry;
    const std::string child = item.path().filename().string();
    // Entries that are neither file nor folder are skipped. Results are appended to entries, and
    // the whole vector is then sorted by name.
    if (describe(local + "/" + child, child, &entry)) entries->push_back(entry);
  }
  std::sort(entries->begin(), entries->end(),
            [](const StoreEntry& a, const StoreEntry& b) { return a.name < b.name; });
  return error ? kStoreFailed : kStoreDone;
}

StoreCode FileStore::read(const std::string& path, int32_t start, int32_t size,
                          std::vector<uint8_t>* bytes) const {
  std::string local, name;
  if (!resolve(path, &local, &name)) return kStoreRefused;
  StoreEntry entry;
  if (!describe(local, name, &entry)) return kStoreNotFound;
  const bool to_end = size == pen_protocol::kReadToEnd;
  // A start equal to the size is allowed and reads nothing. Any negative size other than
  // kReadToEnd fails.
  if (entry.attribute != kFileAttribute || start < 0 || start > entry.size ||
      (size < 0 && !to_end)) {
    return kStoreFailed;
  }
  const int32_t left = entry.size - start;
  // Example: for a 100-byte file, start 90 with size 50 gives a 10-byte buffer, and reading to the
  // end gives the same 10.
  bytes->resize(static_cast<size_t>(to_end ? left : std::min(size, left)));
  const Fd fd(open(local.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return from_errno(errno);
  const ssize_t n = pread(fd.get(), bytes->data(), bytes->size(), start);
  if (n < 0) return kStoreFailed;
  // pread may return fewer bytes than asked, so the buffer is cut to what was actually read.
  bytes->resize(static_cast<size_t>(n));
  return kStoreDone;
}

StoreCode FileStore::write(const std::string& path, int32_t start, const std::vector<uint8_t>& bytes,
                           bool create) {
  std::string local, name;
  if (!resolve(path, &local, &name)) return kStoreRefused;
  const bool replace = start == pen_protocol::kReplaceFile;
  // An empty name means the path is the root itself, which cannot be written.
  if (name.empty() || (start < 0 && !replace)) return kStoreFailed;
  const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0) |
                    (replace ? O_TRUNC : 0);
  const Fd fd(open(local.c_str(), flags, 0644));
  if (fd.get() < 0) return from_errno(errno);
  // For a replace, start holds the negative marker, so writing begins at offset 0 of the truncated
  // file. A short write counts as failure.
  const ssize_t n = pwrite(fd.get(), bytes.data(), bytes.size(), std::max(start, 0));
  return n == static_cast<ssize_t>(bytes.size()) ? kStoreDone : kStoreFailed;
}

StoreCode FileStore::make_folder(const std::string& path) {
  std::string local, name;
  if (!resolve(path, &local, &name)) return kStoreRefused;
  std::error_code error;
  // Errors here are ignored and the describe below decides the result: an existing folder gives
  // done, an existing file gives failed.
  fs::create_directories(local, error);
  StoreEntry entry;
  if (!describe(local, name, &entry)) return kStoreFailed;
  return entry.attribute == kFolderAttribute ? kStoreDone : kStoreFailed;
}

StoreCode FileStore::remove(const std::string& path) {
  std::string local, name;
  if (!resolve(path, &local, &name)) return kStoreRefused;
  // The root resolves to an empty name and is never removed. A missing path makes remove_all
  // report no error, so the result is done.
  if (name.empty()) return kStoreFailed;
  std::error_code error;
  fs::remove_all(local, error);  // never follows links
  return error ? kStoreFailed : kStoreDone;
}

StoreCode FileStore::rename(const std::string& from, const std::string& to) {
  std::string source, target, name;
  if (!resolve(from, &source, &name) || !resolve(to, &target, &name)) return kStoreRefused;
  struct stat st{};
  if (lstat(source.c_str(), &st) != 0) return kStoreNotFound;
  // Moving the root, moving onto it, or moving onto any existing target fails, so a rename never
  // replaces an entry.
  if (source == root_ || target == root_ || lstat(target.c_str(), &st) == 0) return kStoreFailed;
  return ::rename(source.c_str(), target.c_str()) == 0 ? kStoreDone : from_errno(errno);
}

StoreCode FileStore::info(const std::string& path, StoreEntry* entry) const {
  std::string local, name;
  if (!resolve(path, &local, &name)) return kStoreRefused;
  // name is set before describe so it is filled in even when the entry is missing.
  entry->name = name;
  return describe(local, name, entry) ? kStoreDone : kStoreNotFound;
}

}  // namespace pensim
