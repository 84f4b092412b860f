// The run-length decoder reached through the reader: the first four bytes choose the picture's
// size, depth and row order, a fixed header around them is built, and the rest of the input is
// the pixel stream. Every decoded row is then checked against the picture's bounds, and the same
// stream, decoded from a file a few rows at a time through a window barely longer than its
// longest code, must give every pixel of the picture decoded whole.

#include "bmp_builder.h"
#include "conversion/bmp/bmp_bitmap_data.h"
#include "conversion/bmp/bmp_run_length.h"
#include "errors/errors.h"
#include "picture_checks.h"
#include "whole_picture/bitmap_reading.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Shape {
    std::int32_t width;
    std::int32_t rows;
    bool topDown;
    bool fourBit;
};

// Widths up to 1024 and up to 4096 rows; one bit picks the depth, one the row order.
Shape shapeFrom(const std::uint8_t* data)
{
    const auto width = static_cast<std::int32_t>(1 + ((data[0] | (data[1] & 0x03) << 8)));
    const auto rows = static_cast<std::int32_t>(1 + ((data[2] | (data[3] & 0x0F) << 8)));
    return {width, rows, (data[1] & 0x80) != 0, (data[1] & 0x40) != 0};
}

std::vector<std::uint8_t> runLengthFile(const Shape& shape, const std::uint8_t* stream, std::size_t size)
{
    tamblewick::test::BmpRecipe recipe;
    recipe.width = shape.width;
    recipe.height = shape.rows;
    recipe.topDown = shape.topDown;
    recipe.bitsPerPixel = shape.fourBit ? 4 : 8;
    recipe.compression = shape.fourBit ? 2 : 1;
    for (int i = 0; i < (shape.fourBit ? 16 : 256); ++i) { // entry i is grey i
        const auto level = static_cast<std::uint8_t>(i);
        recipe.palette.push_back({level, level, level});
    }
    recipe.rawPixels.assign(stream, stream + size);
    return tamblewick::test::buildBmp(recipe);
}

// The decoded rows: ascending, inside the picture, each one's indices in order after the last
// one's and no longer than the picture is wide.
void checkDecodedRows(const tamblewick::Bitmap& bitmap)
{
    const tamblewick::Bitmap::Data& data = *bitmap.data();
    const auto& rows = data.runLengthRows;
    const auto& starts = data.runLengthStarts;
    if (!std::is_sorted(rows.begin(), rows.end()) || std::adjacent_find(rows.begin(), rows.end()) != rows.end())
        std::abort();
    if (!rows.empty() && rows.back() >= static_cast<std::uint32_t>(bitmap.height()))
        std::abort();
    if (starts.size() != rows.size() + 1 || starts.front() != 0 || starts.back() != data.runLengthIndices.size())
        std::abort();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (starts[i] > starts[i + 1] || starts[i + 1] - starts[i] > static_cast<std::size_t>(bitmap.width()))
            std::abort();
}

struct MemoryFile {
    int fd = memfd_create("stream", MFD_CLOEXEC);
    ~MemoryFile()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Bands of `bandRows` rows, asked for top first as the encoder asks, each compared with the
// picture decoded whole; palette entry i is grey i, so a pixel's blue byte is its index.
void checkBandsAgainstWhole(const Shape& shape, const std::uint8_t* stream, std::size_t size,
                            const tamblewick::Bitmap& whole, std::size_t bandRows, std::size_t windowBytes)
{
    using namespace tamblewick;
    const MemoryFile file;
    if (file.fd < 0)
        std::abort();
    for (std::size_t written = 0; written < size;) {
        const ssize_t count = write(file.fd, stream + written, size - written);
        if (count <= 0)
            std::abort();
        written += static_cast<std::size_t>(count);
    }
    const RunLengthFileStream runLength{file.fd, 0, size, shape.fourBit};
    std::vector<std::uint8_t> window(windowBytes);
    std::vector<RunLengthRowEntry> entries;
    findRunLengthRows(runLength, shape.width, shape.rows, window, entries);

    const auto width = static_cast<std::size_t>(shape.width);
    const auto rows = static_cast<std::size_t>(shape.rows);
    const std::size_t stride = width + kRunLengthOverrun;
    std::vector<std::uint8_t> indices(bandRows * stride);
    std::vector<std::uint8_t> scratch(width * 3);
    for (std::size_t first = 0; first < rows; first += bandRows) {
        const std::size_t count = std::min(bandRows, rows - first);
        const std::size_t low = shape.topDown ? first : rows - first - count;
        decodeRunLengthRows(runLength, shape.width, entries, low, low + count, window, indices.data(), stride);
        for (std::size_t stored = low; stored < low + count; ++stored) {
            const int y = static_cast<int>(shape.topDown ? stored : rows - 1 - stored);
            const std::uint8_t* bgr = whole.bgrRow(y, scratch.data());
            for (std::size_t x = 0; x < width; ++x)
                if (bgr[x * 3] != indices[(stored - low) * stride + x])
                    std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tamblewick;
    if (size < 4)
        return 0;
    const Shape shape = shapeFrom(data);
    try {
        const Bitmap bitmap = readBmp(runLengthFile(shape, data + 4, size - 4));
        checkDecodedRows(bitmap);
        const std::size_t bandRows = 1 + (data[3] >> 4);
        const std::size_t windowBytes = kRunLengthSmallestWindow + (data[0] ^ data[2]) % 64;
        checkBandsAgainstWhole(shape, data + 4, size - 4, bitmap, bandRows, windowBytes);
        fuzz::encodeOrSample(bitmap, 75);
    } catch (const EOutOfMemory&) {
    }
    return 0;
}
