#pragma once
// Decoding of 8- and 4-bit run-length pixel data into one colour-table index per pixel.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tamblewick {

// Only the rows that the data write to are kept, so a short stream that declares a huge picture
// costs little; every other pixel is index 0.
struct RunLengthPicture {
    std::vector<std::uint32_t> rows;      // stored row numbers written to, ascending
    std::vector<std::uint8_t> indices;    // width indices per listed row, in the same order
};

// Pixels that fall right of the row are dropped; the data end at an end-of-bitmap code, at the
// last row, or where the stream runs out. Checks the memory it needs first (EOutOfMemory).
RunLengthPicture decodeRunLength(std::span<const std::uint8_t> stream, int width, int rows, bool fourBit);

} // namespace tamblewick
