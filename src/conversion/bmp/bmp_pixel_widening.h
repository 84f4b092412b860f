#pragma once
// Turning stored pixels of any depth into blue, green, red bytes.

#include "conversion/bmp/bmp_bitmap_data.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamblewick {

// The channel that `mask` picks out of a pixel, with its widening table ready.
ChannelMask makeChannelMask(std::uint32_t mask);

// The widened colour of every 16-bit value under `masks` (blue, green, red), one lookup a pixel.
std::vector<std::uint32_t> makeColours16(const std::array<ChannelMask, 3>& masks);

// Widens `count` pixels that begin at `source` (at a byte boundary) into `count` * 3 bytes at
// `target`. For RunLength the source holds one index per pixel.
void widenPixels(const Bitmap::Data& data, const std::uint8_t* source, std::size_t count,
                 std::uint8_t* target);

// The row that the data end inside, its data->partialRowBytes bytes at `source`: the pixels whose
// bytes are there, a last pixel completed with zero bytes, and the fill colour after them; width
// * 3 bytes at `target`.
void widenPartialRow(const Bitmap::Data& data, const std::uint8_t* source, std::uint8_t* target);

void fillPixels(Bgr colour, std::size_t count, std::uint8_t* target);

} // namespace tamblewick
