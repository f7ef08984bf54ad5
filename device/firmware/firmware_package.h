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

// The file name an image goes by, in the package's folder and in the pen's
// "/ota" folder: the last element of its header name, whose elements are
// separated by "/" or "\" ("fw/MS_1.0.1.bin" → "MS_1.0.1.bin"). "" when the
// name is unusable: empty, ending in a separator, "." or ".." as its last
// element, or a ".." element anywhere (a name that tries to climb out of
// its folder is refused, not cut down).
std::string image_file_name(const std::string& name);

// Reads the package's header into `header` and writes its four images into
// the package's folder under their file names. Returns 0, or -1 when the
// package path holds a NUL or does not name a regular file (FIFOs and
// device nodes are refused without waiting on them), the package is
// unreadable or shorter than its size fields say, an image name is unusable
// (see image_file_name) or two images share a file name, or an image cannot
// be written; then no image file has been replaced and no scratch file is
// left. Nothing that was already in the folder is ever written through.
// Logs "file not exist!:" when the package cannot be opened. Safe from any
// thread as long as two calls do not split into the same folder at once.
int check_and_split_package(const std::string& package_path, OTA_HEADER* header);
