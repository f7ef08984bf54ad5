#include "device/firmware/firmware_package.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "log/log_line.h"

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

File open_file(const std::string& path, const char* mode) {
  return File(std::fopen(path.c_str(), mode), &std::fclose);
}

bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name.find_first_of("/\\") == std::string::npos &&
         name.find("..") == std::string::npos;
}

struct Image {
  std::string name;
  uint32_t size;
};

std::array<Image, 4> images_of(const OTA_HEADER& header) {
  return {{{image_name(header.MSNAME), header.ms_size},
           {image_name(header.MBNAME), header.mb_size},
           {image_name(header.SSNAME), header.ss_size},
           {image_name(header.SBNAME), header.sb_size}}};
}

// Copies exactly `size` bytes; false when the package ends early or the
// image cannot be written whole.
bool copy_image(FILE* package, const std::string& path, uint32_t size) {
  File out = open_file(path, "wb");
  if (!out) return false;
  char piece[1024];
  for (uint32_t left = size; left > 0;) {
    const size_t want = std::min<uint32_t>(left, sizeof piece);
    if (std::fread(piece, 1, want, package) != want) return false;
    if (std::fwrite(piece, 1, want, out.get()) != want) return false;
    left -= static_cast<uint32_t>(want);
  }
  return std::fclose(out.release()) == 0;
}

// Each image goes to a scratch file first and replaces its namesake only
// once all four are complete, so a bad package never leaves a mix of old,
// new and truncated images behind.
int split_images(FILE* package, const std::string& folder, const OTA_HEADER& header) {
  const std::array<Image, 4> images = images_of(header);
  for (const Image& image : images) {
    if (!is_plain_name(image.name)) return -1;
  }
  int written = 0;
  bool ok = true;
  for (; written < 4 && ok; ++written) {
    const Image& image = images[written];
    ok = copy_image(package, folder + image.name + ".part", image.size);
  }
  for (int i = 0; i < written; ++i) {
    const std::string path = folder + images[i].name;
    if (ok) ok = std::rename((path + ".part").c_str(), path.c_str()) == 0;
    if (!ok) std::remove((path + ".part").c_str());
  }
  return ok ? 0 : -1;
}

bool is_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace

std::string package_folder(const std::string& package_path) {
  const size_t slash = package_path.find_last_of("/\\");
  return slash == std::string::npos ? "" : package_path.substr(0, slash + 1);
}

std::string image_name(const char (&field)[30]) {
  return std::string(field, strnlen(field, sizeof field));
}

int check_and_split_package(const std::string& package_path, OTA_HEADER* header) {
  File package = is_file(package_path) ? open_file(package_path, "rb") : File(nullptr, &std::fclose);
  if (!package) {
    LogLine(kLogInfo) << "file not exist!:" << package_path;
    return -1;
  }
  if (std::fread(header, 1, sizeof *header, package.get()) != sizeof *header) return -1;
  return split_images(package.get(), package_folder(package_path), *header);
}
