#pragma once
#include <array>
#include <string>

// Builds firmware package files for tests: a 168-byte header naming four
// images, then the images in header-slot order.
struct PackageImages {
  // Slot order of the header: master main, master radio, slave main, slave
  // radio.
  std::array<std::string, 4> names = {"MS_1.0.1.bin", "MB_1.0.1.bin", "SS_1.0.1.bin",
                                      "SB_1.0.1.bin"};
  std::array<std::string, 4> contents = {std::string(1500, 'm'), std::string(3, 'b'),
                                         std::string(2049, 's'), std::string(700, 'r')};
  std::string version = "1.0.1";
};

// The package's bytes; `cut` bytes are left off its end.
std::string package_bytes(const PackageImages& images, size_t cut = 0);
// Writes the package to `path`.
void write_package(const std::string& path, const PackageImages& images, size_t cut = 0);
