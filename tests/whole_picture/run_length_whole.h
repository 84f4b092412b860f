#pragma once
// Run-length pixel data held whole in memory, decoded in one walk of their own: the second opinion
// that tests, benchmarks and fuzzers hold the programs' band decoder (bmp_run_length.h) against.

#include "whole_picture/buffer_pool.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tamblewick {

// Only the rows that the data write to are kept, each from its left end to its right-most written
// pixel, so the memory follows the length of the stream, not the size it declares; every other
// pixel is index 0.
struct RunLengthPicture {
    std::vector<std::uint32_t> rows; // stored row numbers written to, ascending
    std::vector<std::size_t> starts; // where each listed row begins in `indices`, then the end
    std::vector<std::uint8_t> indices; // the listed rows' indices, one after the other
};

// Pixels that fall right of the row are dropped; the data end at an end-of-bitmap code, at the
// last row, or where the stream runs out. Checks the memory it needs first (EOutOfMemory).
RunLengthPicture decodeRunLength(std::span<const std::uint8_t> stream, int width, int rows, bool fourBit);

// The same, with the indices' storage taken from `pool`: whatever a reused buffer held before never
// shows through, as every index byte of the picture is written.
RunLengthPicture decodeRunLength(std::span<const std::uint8_t> stream, int width, int rows, bool fourBit,
                                 BufferPool& pool);

} // namespace tamblewick
