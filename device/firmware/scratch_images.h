#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "device/firmware/package_file.h"

// The images of a package on their way into its folder. The folder may be
// shared with others (a download folder, /tmp), so nothing in it is
// trusted: each image goes to a scratch file of its own, created with
// mkstemp (exclusive, never through a link, under a name nobody can guess
// in advance), and the final names are replaced by rename, which replaces a
// planted link itself and never writes to its target. Scratch files still
// there when the set ends are removed. Use from one thread at a time.
class ScratchImages {
 public:
  // `folder` is "" (the working folder) or ends with "/" or "\".
  explicit ScratchImages(std::string folder) : folder_(std::move(folder)) {}
  ~ScratchImages();
  ScratchImages(const ScratchImages&) = delete;
  ScratchImages& operator=(const ScratchImages&) = delete;

  // Copies the next `size` bytes of `package` into a new scratch file meant
  // for `file_name` (a plain name). False when the package ends early or the
  // scratch file cannot be made or written whole.
  bool add(const std::string& file_name, PackageFile& package, uint32_t size);

  // Gives every image its final name. First makes sure that each final name
  // is free or names a regular file or a link, so that what is in the way
  // fails the set before anything is replaced; false then or when a rename
  // fails.
  bool commit();

 private:
  struct Entry {
    std::string scratch;
    std::string target;
  };
  bool targets_replaceable() const;

  std::string folder_;
  std::vector<Entry> entries_;  // scratch files made and not yet renamed
};
