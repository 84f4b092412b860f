#pragma once
// The headers at the start of a bitmap file: file header, core or information header, and the
// colour masks of bit-field pictures.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tamblewick {

enum class BmpCompression : std::uint32_t { None = 0, RunLength8 = 1, RunLength4 = 2, BitFields = 3 };

struct BmpHeader {
    bool core = false; // 12-byte header: 3-byte colour table entries
    int width = 0; // at least 1
    int height = 0; // number of rows, at least 1
    bool bottomUp = true;
    int bitsPerPixel = 0; // 1, 4, 8, 16, 24 or 32
    BmpCompression compression = BmpCompression::None;
    std::uint32_t imageSize = 0; // 0: rows times row length
    std::uint32_t coloursUsed = 0; // at most 256
    std::optional<std::array<std::uint32_t, 3>> masks; // red, green, blue; bit fields only
    std::int32_t pixelsPerMetreX = 0; // the declared resolution; 0 or less: none (core headers have none)
    std::int32_t pixelsPerMetreY = 0;
    std::uint32_t pixelOffsetField = 0;
    std::size_t headersEnd = 0; // where the colour table would begin
};

// Reads and checks the headers of a non-empty file. Raises EReadError when the file ends inside
// them, EInvalidGraphic::notValid() when they describe no picture that can be made.
BmpHeader parseBmpHeader(std::span<const std::uint8_t> file);

} // namespace tamblewick
