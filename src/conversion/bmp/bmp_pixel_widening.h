#pragma once
// Turning stored pixels of any depth into blue, green, red bytes: 3 a pixel, or 4 with an unused
// last byte, which the encoder takes as readily and which whole words and vectors fill faster.

#include "conversion/bmp/bmp_bitmap_data.h"

#include <cstddef>
#include <cstdint>

namespace tamblewick {

// Widens `count` pixels that begin at `source` (at a byte boundary) into `count` * 3 bytes at
// `target`. For RunLength the source holds one index per pixel.
void widenPixels(const Bitmap::Data& data, const std::uint8_t* source, std::size_t count, std::uint8_t* target);

// The same into `count` * 4 bytes: blue, green, red and a byte that means nothing.
void widenPixelsBgrx(const Bitmap::Data& data, const std::uint8_t* source, std::size_t count, std::uint8_t* target);

// The row that the data end inside, its data->partialRowBytes bytes at `source`: the pixels whose
// bytes are there, a last pixel completed with zero bytes, and the fill colour after them; width
// * 3 bytes at `target`, or width * 4 for the Bgrx form.
void widenPartialRow(const Bitmap::Data& data, const std::uint8_t* source, std::uint8_t* target);
void widenPartialRowBgrx(const Bitmap::Data& data, const std::uint8_t* source, std::uint8_t* target);

void fillPixels(Bgr colour, std::size_t count, std::uint8_t* target);
void fillPixelsBgrx(Bgr colour, std::size_t count, std::uint8_t* target);

} // namespace tamblewick
