#pragma once
// Synthetic photo-like pictures: smooth gradients with a little noise, so that the encoder sees
// the kind of content it meets in practice (pure noise or flat colour would not).

#include "conversion/bmp/bitmap.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tamblewick::test {

// Rows top row first, width * 3 bytes each, blue, green, red.
std::vector<std::uint8_t> photoLikeBgr(int width, int height, std::uint32_t seed = 1);

Bitmap photoLikeBitmap(int width, int height, std::uint32_t seed = 1);

// The same pixels as 0xRRGGBB values, top row first: the rows of a 24-bit bitmap recipe.
std::vector<std::vector<std::uint32_t>> photoLikeRgbRows(int width, int height, std::uint32_t seed = 1);

// Writes the bitmap's pixels as a binary PPM (red, green, blue), the input of cjpeg.
void writePpm(const std::filesystem::path& path, const Bitmap& bitmap);

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);

} // namespace tamblewick::test
