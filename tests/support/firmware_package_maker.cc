/*
 * Builds a firmware package in memory or in a file: a header of version text, four little-endian
 * image sizes and four names, then the image bytes, optionally cut short to give a truncated file.
 */
#include "tests/support/firmware_package_maker.h"

#include <cstdint>
#include <fstream>

namespace {

void put_text(std::string* out, size_t at, size_t field, const std::string& text) {
  // Copies at most field - 1 bytes, so each field keeps a trailing zero byte and longer text is
  // cut.
  out->replace(at, std::min(text.size(), field - 1), text, 0, std::min(text.size(), field - 1));
}

void put_le32(std::string* out, size_t at, size_t value) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string package_bytes(const PackageImages& images, size_t cut) {
  // 168 = 32 bytes of version, 4 × 4 bytes of sizes at offset 32, and 4 × 30 bytes of names at
  // offset 48.
  std::string bytes(168, '\0');
  put_text(&bytes, 0, 32, images.version);
  for (size_t i = 0; i < 4; ++i) {
    put_le32(&bytes, 32 + 4 * i, images.contents[i].size());
    put_text(&bytes, 48 + 30 * i, 30, images.names[i]);
  }
  for (const std::string& image : images.contents) bytes += image;
  // A cut larger than the package leaves it empty.
  bytes.resize(bytes.size() - std::min(cut, bytes.size()));
  return bytes;
}

void write_package(const std::string& path, const PackageImages& images, size_t cut) {
  std::ofstream(path, std::ios::binary) << package_bytes(images, cut);
}
