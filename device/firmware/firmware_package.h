#pragma once
#include <string>

#include "device/firmware/ota_header.h"

// A firmware package: a 168-byte OTA_HEADER followed by the four images in
// header-slot order (MSNAME, MBNAME, SSNAME, SBNAME), each as long as its size
// field says.

// The folder a package's images are written to: the path up to and including
// its last "/" or "\" ("" when there is none: the working folder).
std::string package_folder(const std::string& package_path);

// The image name held in one of the header's 30-byte name fields (it may
// lack its terminating zero).
std::string image_name(const char (&field)[30]);

// Reads the package's header into `header` and writes its four images into
// the package's folder under their header names. Returns 0, or -1 when the
// package is missing, a folder, unreadable, shorter than its size fields say,
// names an image that would leave the folder ("/", "\", ".." or empty) or an
// image cannot be written; then no image file has been replaced or left
// half-written. Logs "file not exist!:" for a missing package. Safe from any
// thread as long as two calls do not split the same package at once.
int check_and_split_package(const std::string& package_path, OTA_HEADER* header);
