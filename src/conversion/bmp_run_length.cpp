#include "conversion/bmp_run_length.h"

#include "conversion/errors.h"
#include "conversion/memory_budget.h"

#include <algorithm>
#include <limits>
#include <new>

namespace tamblewick {

namespace {

// Walks the stream and calls put(row, x, index) for every pixel inside the picture, rows in
// ascending order.
template <typename Put>
void walkRunLength(std::span<const std::uint8_t> stream, std::size_t width, std::size_t rows, bool fourBit, Put put)
{
    std::size_t x = 0;
    std::size_t row = 0;
    std::size_t at = 0;
    const std::size_t size = stream.size();
    const auto emit = [&](std::uint8_t index) {
        if (x < width)
            put(row, x, index);
        ++x;
    };
    while (at + 1 < size && row < rows) {
        const std::uint8_t count = stream[at];
        const std::uint8_t value = stream[at + 1];
        at += 2;
        if (count > 0) { // a run of one index, or of two alternating ones
            for (unsigned i = 0; i < count; ++i)
                emit(fourBit ? static_cast<std::uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
            continue;
        }
        if (value == 0) { // end of line
            ++row;
            x = 0;
        } else if (value == 1) { // end of bitmap
            return;
        } else if (value == 2) { // move right and down
            if (at + 1 >= size)
                return;
            x += stream[at];
            row += stream[at + 1];
            at += 2;
        } else { // absolute: `value` indices follow, padded to an even number of bytes
            const std::size_t bytes = fourBit ? (value + 1U) / 2U : value;
            for (unsigned i = 0; i < value; ++i) {
                const std::size_t byteAt = at + (fourBit ? i / 2 : i);
                if (byteAt >= size)
                    return;
                const std::uint8_t byte = stream[byteAt];
                emit(fourBit ? static_cast<std::uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte);
            }
            at += bytes + bytes % 2;
        }
    }
}

} // namespace

RunLengthPicture decodeRunLength(std::span<const std::uint8_t> stream, int width, int rows, bool fourBit)
{
    const auto columns = static_cast<std::size_t>(width);
    const auto rowCount = static_cast<std::size_t>(rows);

    // First pass: how many rows are written to, and how long their written parts are.
    std::size_t touchedRows = 0;
    std::uint64_t indexBytes = 0;
    std::size_t lastRow = rowCount;
    std::size_t rowEnd = 0;
    walkRunLength(stream, columns, rowCount, fourBit, [&](std::size_t row, std::size_t x, std::uint8_t) {
        if (row != lastRow) {
            indexBytes += rowEnd;
            ++touchedRows;
            lastRow = row;
            rowEnd = 0;
        }
        rowEnd = std::max(rowEnd, x + 1);
    });
    indexBytes += rowEnd;

    std::uint64_t rowListBytes = 0;
    if (!multiplyFits(touchedRows + 1, sizeof(std::uint32_t) + sizeof(std::size_t), rowListBytes))
        throw EOutOfMemory();
    ensureAllocatable(indexBytes + rowListBytes); // both are bounded by the stream's length

    RunLengthPicture picture;
    try {
        picture.rows.reserve(touchedRows);
        picture.starts.reserve(touchedRows + 1);
        picture.indices.assign(static_cast<std::size_t>(indexBytes), 0);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    std::size_t start = 0;
    rowEnd = 0;
    walkRunLength(stream, columns, rowCount, fourBit, [&](std::size_t row, std::size_t x, std::uint8_t index) {
        if (picture.rows.empty() || picture.rows.back() != row) {
            start += rowEnd;
            rowEnd = 0;
            picture.rows.push_back(static_cast<std::uint32_t>(row));
            picture.starts.push_back(start);
        }
        picture.indices[start + x] = index;
        rowEnd = std::max(rowEnd, x + 1);
    });
    picture.starts.push_back(start + rowEnd);
    return picture;
}

} // namespace tamblewick
