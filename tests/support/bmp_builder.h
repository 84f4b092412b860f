#pragma once
// Builds Windows bitmap files byte by byte for tests: any header size, depth, compression, colour
// table, masks, row order and pixel offset, and files cut short. Fields are written as given, so a
// test can also build the broken files that the reader must refuse.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tamblewick {
class Bitmap;
}

namespace tamblewick::test {

struct BmpColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

struct BmpRecipe {
    // 12 (core) or 40, 52, 56, 108, 124, or any other value. The header is padded with zeros to
    // this size, up to 64 KiB; a larger size is only written in the field, so the file ends
    // inside its header.
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1; // number of rows; written negated when topDown
    bool topDown = false; // information headers only
    std::uint16_t planes = 1;
    std::uint16_t bitsPerPixel = 24;
    std::uint32_t compression = 0; // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
    std::optional<std::uint32_t> imageSize; // default: the number of pixel bytes written
    std::uint32_t coloursUsed = 0;
    std::vector<BmpColour> palette; // entries written: 3 bytes each after a core header, else 4
    // Red, green, blue masks: after a header shorter than 52 bytes, else at its bytes 40..51.
    std::optional<std::array<std::uint32_t, 3>> masks;
    // The header's pixel-data offset. Default: right after the colour table. When it lies past
    // the colour table, by at most 64 MiB, the pixels go there and the gap is filled with 0xEE;
    // otherwise only the field says so and the pixels still follow the table.
    std::optional<std::uint32_t> pixelOffset;

    // Pixel values, top row first, one value per pixel: a colour-table index for 1, 4 and 8 bits,
    // 0xRRGGBB for 24 bits, the stored little-endian value for 16 and 32 bits. Packed, padded to
    // 4 bytes and written in the file's row order.
    std::vector<std::vector<std::uint32_t>> rows;
    // Written in place of `rows` when not empty (run-length streams, hand-made data).
    std::vector<std::uint8_t> rawPixels;

    std::optional<std::size_t> truncateTo; // cut the finished file to this many bytes
};

std::vector<std::uint8_t> buildBmp(const BmpRecipe& recipe);

// Packs rows (top row first) as the file stores them, without headers.
std::vector<std::uint8_t> packRows(const BmpRecipe& recipe);

using PixelGrid = std::vector<std::vector<std::uint32_t>>; // 0xRRGGBB, top row first

// Every pixel of a bitmap, read through Bitmap::bgrRow.
PixelGrid pixelsOf(const Bitmap& bitmap);

} // namespace tamblewick::test
