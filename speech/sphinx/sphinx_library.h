#pragma once
#include <string>

// Small helpers around the PocketSphinx library shared by its users here.
// Safe from any thread.
namespace sphinx {

// Stops the library writing its progress to standard error (a process-wide
// setting of the library's own); done once, whoever asks first.
void silence_library_log();

bool is_folder(const std::string& path);
bool is_regular_file(const std::string& path);

}  // namespace sphinx
