#pragma once
// How a Bitmap holds its pixels. Only the reader and Bitmap itself look inside.

#include "conversion/bmp/bitmap.h"
#include "conversion/bmp/pixel_widening_simd.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamblewick {

enum class PixelLayout {
    Bgr24, // 3 bytes blue, green, red
    Bgrx32, // 4 bytes blue, green, red, unused
    Indexed1, // colour-table indices, most significant bits first
    Indexed4,
    Indexed8,
    Masked16, // channels picked out by masks
    Masked32,
    RunLength, // decoded run-length indices, one byte per pixel, only the rows the data touched
};

using Bgr = std::array<std::uint8_t, 3>;

struct Bitmap::Data {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    PixelLayout layout = PixelLayout::Bgr24;
    bool bottomUp = false;

    // The file's bytes (or rows handed in whole); stored row r begins at pixelOffset + r * stride.
    std::vector<std::uint8_t> bytes;
    std::size_t pixelOffset = 0;
    // The pixel data's bytes that the file holds: what the header declares, or less when the
    // file ends first.
    std::size_t pixelBytes = 0;
    std::size_t stride = 0;
    // Rows stored in full, then the bytes of the one row that the data end inside; every later
    // row is the fill colour.
    std::size_t fullRows = 0;
    std::size_t partialRowBytes = 0;

    // Entries past those the file gives stay black, so an index past the table reads as black.
    std::array<Bgr, 256> palette{};
    // The same colours with a fourth byte, so that widening a long row stores one word a pixel.
    std::array<std::array<std::uint8_t, 4>, 256> widePalette{};
    BitFieldChannels bitFields{}; // the masked layouts' channels
    Bgr fill{}; // the colour of a pixel whose bytes are all 0

    // Run-length pictures: the stored rows that the data wrote to, ascending; where each row's
    // indices begin in runLengthIndices, and after the last one where they end. A row's indices
    // reach its right-most written pixel; the rest of the row is the fill colour.
    std::vector<std::uint32_t> runLengthRows;
    std::vector<std::size_t> runLengthStarts;
    std::vector<std::uint8_t> runLengthIndices;
    bool runLengthFourBit = false;
};

} // namespace tamblewick
