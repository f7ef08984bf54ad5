#pragma once
#include <string>

// The version part of a firmware image name: the text after the last "_",
// without its ".bin" ending ("XX_1.0.7.bin" → "1.0.7"); a bare version
// stays as it is.
std::string version_of(const std::string& name);

// Compares the versions of two names as byte strings: negative, zero or
// positive. The comparison is textual ("1.10" sorts below "1.9"), as the
// device and its client expect.
int compare_versions(const std::string& a, const std::string& b);
