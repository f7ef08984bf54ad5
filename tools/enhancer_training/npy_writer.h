#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes a two-dimensional NumPy array file (.npy, format 1.0, C order).
bool write_npy(const std::string& path, const std::vector<float>& values,
               size_t columns);
bool write_npy(const std::string& path, const std::vector<int16_t>& values,
               size_t columns);
