#include "tests/audio/slide_images.h"

#include <cmath>

namespace {

// The orthonormal 8-point cosine basis the transform of the hash uses.
double basis(int k, int x) {
  const double scale = k == 0 ? std::sqrt(1.0 / 8) : std::sqrt(2.0 / 8);
  return scale * std::cos((2 * x + 1) * k * M_PI / 16);
}

}  // namespace

platform::ScreenImage coefficient_picture(int size,
                                          const std::vector<std::pair<int, int>>& coefficients) {
  platform::ScreenImage image;
  image.width = image.height = size;
  image.bgr.resize(size_t(size) * size * 3);
  const int block = size / 8;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double grey = 100;
      for (const auto& [row, column] : coefficients) {
        grey += 60 * basis(row, y / block) * basis(column, x / block);
      }
      const auto value = static_cast<uint8_t>(std::lround(grey));
      for (int c = 0; c < 3; ++c) image.bgr[(size_t(y) * size + x) * 3 + c] = value;
    }
  }
  return image;
}

std::vector<std::pair<int, int>> first_coefficients(int count) {
  std::vector<std::pair<int, int>> coefficients;
  for (int i = 1; i <= count; ++i) coefficients.push_back({i / 8, i % 8});
  return coefficients;
}

platform::ScreenImage chequer_slide(int width, int height, int n) {
  platform::ScreenImage image;
  image.width = width;
  image.height = height;
  image.bgr.resize(size_t(width) * height * 3);
  // Each slide its own mix of cells; neighbours differ in about half.
  const unsigned cells = (unsigned(n) * 0x9E3779B1u) >> 16;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int cell = (y * 4 / height) * 4 + x * 4 / width;
      const uint8_t value = (cells >> cell) & 1u ? 255 : 0;
      for (int c = 0; c < 3; ++c) image.bgr[(size_t(y) * width + x) * 3 + c] = value;
    }
  }
  return image;
}
