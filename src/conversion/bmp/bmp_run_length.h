#pragma once
// Decoding of 8- and 4-bit run-length pixel data into one colour-table index per pixel, a band of
// rows at a time, from the file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tamblewick {

// Decoding a run-length stream that stays in its file, a band of rows at a time, in any order.
// The walk through the stream depends only on where it is in the stream, the column and the row,
// and rows only ever go down, so decoding can resume wherever a row was first entered.

// Where the walk entered a stored row: the stream's offset, and the column, kept no larger than
// the width since every column past the row's end drops its pixels alike.
struct RunLengthRowEntry {
    std::uint64_t offset = 0;
    std::uint32_t row = 0;
    std::uint32_t column = 0;
};

// The run-length pixel data of an open file: `length` bytes from `start`, read through a small
// window kept by the caller. Bytes that the file no longer has end the stream.
struct RunLengthFileStream {
    int fd = -1;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    bool fourBit = false;
};

// The longest code: an absolute run of 255 indices with its header and padding.
constexpr std::size_t kRunLengthLongestCode = 2 + 255 + 1;
// Indices are copied and runs stored 16 bytes at a time, so the decoder may read this many bytes
// past a code's last index and write this many past a row's last pixel.
constexpr std::size_t kRunLengthOverrun = 16;
// The stream is read through `window`, a buffer the caller keeps: at its size when that holds the
// longest code and the overrun, else made 64 KiB.
constexpr std::size_t kRunLengthSmallestWindow = kRunLengthLongestCode + kRunLengthOverrun;

// The entries of every row the stream enters, ascending by row: one light pass over the data,
// for at most kLargestJpegSide rows (the band reader refuses longer sides before it walks a stream).
// Rows that no entry names hold no written pixel. Returns `rows`, or, when the stream runs out
// before its end-of-bitmap code and its last row, the stored rows it holds whole.
std::size_t findRunLengthRows(const RunLengthFileStream& stream, int width, int rows, std::vector<std::uint8_t>& window,
                              std::vector<RunLengthRowEntry>& entries);

// The indices of stored rows [low, high), one byte a pixel, row `low + i` at `indices + i * stride`,
// where stride is at least width + kRunLengthOverrun: the bytes after a row's last pixel may be
// overwritten. Every pixel that the data leave unwritten is index 0. `entries` are
// findRunLengthRows()'s. Returns `high`, or the rows below it that the stream holds whole when it
// runs out first, as findRunLengthRows() does.
std::size_t decodeRunLengthRows(const RunLengthFileStream& stream, int width,
                                std::span<const RunLengthRowEntry> entries, std::size_t low, std::size_t high,
                                std::vector<std::uint8_t>& window, std::uint8_t* indices, std::size_t stride);

} // namespace tamblewick
