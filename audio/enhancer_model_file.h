#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "audio/enhancer/enhancer_model.h"

// Reads the model file at `path` into *storage and points *model at the
// tables in it. The file comes from outside and is treated as hostile: it
// must be a regular file reached without following a symbolic link at its
// last element (a FIFO or a device is never waited on or read), exactly a
// model's size (enhancer_model_file_bytes), pass enhancer_model_parse's
// checks (header, band map) and hold only finite numbers in its float
// tables. Returns an empty string on success, else a short reason ("no
// such file", "a symbolic link", "wrong size: 12 bytes", ...) and leaves
// *storage and *model as they were. Safe from any thread.
std::string read_enhancer_model_file(const std::string& path, std::vector<uint32_t>* storage,
                                     EnhancerModel* model);
