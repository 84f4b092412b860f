// The run-length decoder reached through the reader: the first four bytes choose the picture's
// size, depth and row order, a fixed header around them is built, and the rest of the input is
// the pixel stream. Every decoded row is then checked against the picture's bounds.

#include "bmp_builder.h"
#include "conversion/bmp_bitmap_data.h"
#include "conversion/bmp_reader.h"
#include "errors/errors.h"
#include "picture_checks.h"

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
        fuzz::encodeOrSample(bitmap, 75);
    } catch (const EOutOfMemory&) {
    }
    return 0;
}
