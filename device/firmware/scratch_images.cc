/*
 * Moves package images into place through scratch files. add creates a uniquely named scratch file
 * next to the target and copies the next bytes of the package into it. commit checks every target
 * first, then renames the scratch files in order. The destructor unlinks any scratch file still
 * recorded.
 */
#include "device/firmware/scratch_images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr char kScratchEnding[] = ".part";
constexpr size_t kPiece = 64 * 1024;

bool write_all(int fd, const char* data, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool copy_bytes(PackageFile& package, int out, uint32_t size) {
  // The buffer is never larger than the image; a size of 100000 is copied as 65536 and then 34464
  // bytes, and a size of 0 leaves an empty file.
  std::vector<char> piece(std::min<size_t>(size, kPiece));
  for (uint32_t left = size; left > 0;) {
    const size_t want = std::min<size_t>(left, piece.size());
    if (!package.read_exact(piece.data(), want)) return false;
    if (!write_all(out, piece.data(), want)) return false;
    left -= static_cast<uint32_t>(want);
  }
  return true;
}

// Absent, a regular file or a link: rename can put an image in its place.
bool replaceable(const std::string& path) {
  struct stat info {};
  // Any lstat failure other than ENOENT, such as a permission error, counts as not replaceable.
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode) || S_ISLNK(info.st_mode);
}

}  // namespace

ScratchImages::~ScratchImages() {
  for (const Entry& entry : entries_) unlink(entry.scratch.c_str());
}

bool ScratchImages::add(const std::string& file_name, PackageFile& package, uint32_t size) {
  const std::string target = folder_ + file_name;
  std::string pattern = target + ".XXXXXX" + kScratchEnding;
  // The suffix length leaves out the terminating zero: the five characters of ".part" that follow
  // the XXXXXX.
  const int out = mkostemps(&pattern[0], sizeof kScratchEnding - 1, O_CLOEXEC | O_NOFOLLOW);
  if (out < 0) return false;
  // Recorded before copying, so a scratch file whose copy fails is still removed by the
  // destructor.
  entries_.push_back({pattern, target});
  const bool copied = copy_bytes(package, out, size);
  // close is checked as well, since a write error can first show up there.
  return close(out) == 0 && copied;
}

bool ScratchImages::targets_replaceable() const {
  return std::all_of(entries_.begin(), entries_.end(),
                     [](const Entry& entry) { return replaceable(entry.target); });
}

bool ScratchImages::commit() {
  if (!targets_replaceable()) return false;
  while (!entries_.empty()) {
    const Entry& entry = entries_.front();
    if (std::rename(entry.scratch.c_str(), entry.target.c_str()) != 0) return false;
    // An entry is erased only after its rename succeeds, so the destructor never unlinks a renamed
    // image and still removes the ones left after a failure.
    entries_.erase(entries_.begin());
  }
  return true;
}
