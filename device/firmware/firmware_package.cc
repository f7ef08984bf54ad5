/*
 * Splits a firmware package into its four image files. check_and_split_package opens the package
 * through PackageFile and reads the OTA_HEADER, and images_of pairs each header slot's file name
 * with its size field. split_images refuses the whole set before writing anything when a name is
 * empty or repeated or the sizes exceed the file. Otherwise it copies the images one after another
 * through ScratchImages, commits them together and returns -1 on the first failure.
 */
#include "device/firmware/firmware_package.h"

#include <array>
#include <cstring>
#include <set>

#include "device/firmware/package_file.h"
#include "device/firmware/scratch_images.h"
#include "log/log_line.h"

namespace {

constexpr char kSeparators[] = "/\\";

struct Image {
  std::string file_name;
  uint32_t size;
};
using Images = std::array<Image, 4>;

// The order must match the order of the images in the package (MS, MB, SS, SB), because each add
// copies from the current read position.
Images images_of(const OTA_HEADER& header) {
  return {{{image_file_name(image_name(header.MSNAME)), header.ms_size},
           {image_file_name(image_name(header.MBNAME)), header.mb_size},
           {image_file_name(image_name(header.SSNAME)), header.ss_size},
           {image_file_name(image_name(header.SBNAME)), header.sb_size}}};
}

// Every name usable and no two alike: two slots writing one file would
// leave the pen with one image for two components.
bool names_usable(const Images& images) {
  std::set<std::string> seen;
  for (const Image& image : images) {
    if (image.file_name.empty() || !seen.insert(image.file_name).second) {
      LogLine(kLogInfo) << "ota image name refused:" << image.file_name;
      return false;
    }
  }
  return true;
}

// Checked before anything is written, so a package that ends early costs
// nothing, and no size field makes us copy more than the file holds.
bool sizes_fit(const Images& images, uint64_t package_size) {
  // Summed in 64 bits: even 168 + 4 × 4294967295, about 17.2 GB, fits without wrapping.
  uint64_t needed = sizeof(OTA_HEADER);
  for (const Image& image : images) needed += image.size;
  return needed <= package_size;
}

int split_images(PackageFile& package, const std::string& folder, const Images& images) {
  if (!names_usable(images)) return -1;
  if (!sizes_fit(images, package.size())) {
    LogLine(kLogInfo) << "ota package shorter than its images";
    return -1;
  }
  ScratchImages scratch(folder);
  for (const Image& image : images) {
    if (!scratch.add(image.file_name, package, image.size)) {
      LogLine(kLogInfo) << "ota image not written:" << folder << image.file_name;
      return -1;
    }
  }
  // On this path or any early return above, the scratch object's destructor removes whatever
  // scratch files are still recorded.
  if (scratch.commit()) return 0;
  LogLine(kLogInfo) << "ota images not written into:" << folder;
  return -1;
}

}  // namespace

std::string package_folder(const std::string& package_path) {
  const size_t slash = package_path.find_last_of(kSeparators);
  // The separator is kept so a file name can be appended directly: "pkg/fw.bin" gives "pkg/", and
  // "fw.bin" gives "".
  return slash == std::string::npos ? "" : package_path.substr(0, slash + 1);
}

std::string image_name(const char (&field)[30]) {
  // strnlen stops at 30, so a field with no terminating zero still yields at most 30 characters.
  return std::string(field, strnlen(field, sizeof field));
}

std::string image_file_name(const std::string& name) {
  std::string element;
  // start <= size lets the element after a trailing separator be taken, so "fw/" ends on element
  // "" and returns "". For "a/../b", the walk reaches ".." and returns "" at once.
  for (size_t start = 0; start <= name.size();) {
    const size_t end = std::min(name.find_first_of(kSeparators, start), name.size());
    element = name.substr(start, end - start);
    if (element == "..") return "";
    start = end + 1;
  }
  return element == "." ? "" : element;
}

int check_and_split_package(const std::string& package_path, OTA_HEADER* header) {
  PackageFile package(package_path);
  if (!package.is_open()) {
    LogLine(kLogInfo) << "file not exist!:" << package_path;
    return -1;
  }
  // The raw bytes are read straight into the packed struct.
  if (!package.read_exact(header, sizeof *header)) {
    LogLine(kLogInfo) << "ota package shorter than its header:" << package_path;
    return -1;
  }
  return split_images(package, package_folder(package_path), images_of(*header));
}
