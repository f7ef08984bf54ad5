/*
 * Writes two-dimensional .npy files. Both overloads pass into write, which builds the dictionary
 * header with shape (rows, columns), pads it, and writes magic, header and data. Only whole rows
 * are written, and zero columns gives a zero-row array.
 */
#include "tools/enhancer_training/npy_writer.h"

#include <cstdio>

namespace {

bool write(const std::string& path, const char* descr, const void* data,
           size_t count, size_t element, size_t columns) {
  // For example, 1030 values in 512 columns give 2 rows; the last 6 values are not written.
  const size_t rows = columns == 0 ? 0 : count / columns;
  std::string header = "{'descr': '" + std::string(descr) +
                       "', 'fortran_order': False, 'shape': (" +
                       std::to_string(rows) + ", " + std::to_string(columns) +
                       "), }";
  // Magic, version and length take 10 bytes; the header ends in a newline
  // and pads the whole to a multiple of 64.
  while ((10 + header.size() + 1) % 64 != 0) header += ' ';
  // With the newline, magic plus header fills a whole number of 64-byte units.
  header += '\n';
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // Format version 1.0, followed by the header length as a 2-byte little-endian value.
  const unsigned char prefix[10] = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0,
                                    static_cast<unsigned char>(header.size()),
                                    static_cast<unsigned char>(header.size() >> 8)};
  bool ok = std::fwrite(prefix, 1, sizeof prefix, f) == sizeof prefix &&
            std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
            std::fwrite(data, element, rows * columns, f) == rows * columns;
  // The file is closed even after a failed write, and the result needs both.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

}  // namespace

bool write_npy(const std::string& path, const std::vector<float>& values,
               size_t columns) {
  return write(path, "<f4", values.data(), values.size(), sizeof(float), columns);
}

bool write_npy(const std::string& path, const std::vector<int16_t>& values,
               size_t columns) {
  return write(path, "<i2", values.data(), values.size(), sizeof(int16_t), columns);
}
