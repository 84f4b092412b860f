// Damaged files: every truncation and many random byte changes of valid files either decode or
// raise one of our errors, and every row of what decodes can be read (the sanitizer build checks
// that nothing is touched out of bounds).

#include "errors/errors.h"
#include "support/bmp_builder.h"
#include "whole_picture/bitmap_reading.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

using test::BmpRecipe;
using test::buildBmp;

struct Sample {
    std::string name;
    BmpRecipe recipe;
};

void PrintTo(const Sample& row, std::ostream* out)
{
    *out << row.name;
}

BmpRecipe sample(int bits, std::uint32_t compression, std::uint32_t headerSize, std::vector<std::uint8_t> raw = {})
{
    BmpRecipe recipe;
    recipe.bitsPerPixel = static_cast<std::uint16_t>(bits);
    recipe.compression = compression;
    recipe.headerSize = headerSize;
    recipe.width = 5;
    recipe.height = 3;
    recipe.rows = {{1, 2, 3, 0, 1}, {0, 0, 1, 1, 2}, {3, 3, 3, 2, 1}};
    if (bits <= 8)
        recipe.palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    if (compression == 3)
        recipe.masks = std::array<std::uint32_t, 3>{0xF800, 0x07E0, 0x001F};
    recipe.rawPixels = std::move(raw);
    return recipe;
}

// Reads every row of a small picture, and the first and last rows of a big one; the sum only
// keeps the reads from being optimised away.
unsigned readRows(const Bitmap& bitmap)
{
    const auto width = static_cast<std::size_t>(bitmap.width());
    const auto height = static_cast<std::size_t>(bitmap.height());
    if (bitmap.empty() || width > (1U << 16))
        return 0;
    std::vector<std::uint8_t> scratch(width * 3);
    const bool small = width * height <= (1U << 16);
    unsigned sum = 0;
    for (std::size_t i = 0; i < height && (small || i < 4); ++i) {
        const auto y = static_cast<int>(i % 2 == 0 ? i / 2 : height - 1 - i / 2);
        const std::uint8_t* row = bitmap.bgrRow(y, scratch.data());
        for (std::size_t b = 0; b < width * 3; ++b)
            sum += row[b];
    }
    return sum;
}

// Decodes or refuses with one of the reader's errors; anything else fails the test.
void readOrRefuse(const std::vector<std::uint8_t>& file)
{
    try {
        readRows(readBmp(file));
    } catch (const EReadError&) {
    } catch (const EInvalidGraphic&) {
    } catch (const EOutOfMemory&) {
    }
}

class DamagedFile : public testing::TestWithParam<Sample> {};

TEST_P(DamagedFile, EveryTruncationDecodesOrIsRefused)
{
    const std::vector<std::uint8_t> file = buildBmp(GetParam().recipe);
    for (std::size_t length = 0; length <= file.size(); ++length) {
        SCOPED_TRACE(length);
        readOrRefuse(std::vector<std::uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
    }
}

TEST_P(DamagedFile, RandomByteChangesDecodeOrAreRefused)
{
    const std::vector<std::uint8_t> file = buildBmp(GetParam().recipe);
    std::mt19937 random(12345);
    std::uniform_int_distribution<std::size_t> position(0, file.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> changes(1, 4);
    for (int round = 0; round < 1500; ++round) {
        std::vector<std::uint8_t> damaged = file;
        for (int i = changes(random); i > 0; --i)
            damaged[position(random)] = static_cast<std::uint8_t>(byte(random));
        SCOPED_TRACE(round);
        readOrRefuse(damaged);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, DamagedFile,
    testing::Values(Sample{"OneBit", sample(1, 0, 40)}, Sample{"FourBitCore", sample(4, 0, 12)},
                    Sample{"EightBit", sample(8, 0, 124)}, Sample{"SixteenBitBitFields", sample(16, 3, 40)},
                    Sample{"TwentyFourBit", sample(24, 0, 40)},
                    Sample{"ThirtyTwoBitBitFieldsInHeader", sample(32, 3, 108)},
                    Sample{"RunLength8", sample(8, 1, 40, {3, 1, 0, 3, 1, 2, 3, 0, 0, 2, 1, 1, 0, 0, 5, 2, 0, 1})},
                    Sample{"RunLength4",
                           sample(4, 2, 40, {5, 0x12, 0, 0, 0, 3, 0x21, 0x30, 0, 2, 1, 1, 4, 0x33, 0, 1})}),
    testing::PrintToStringParamName());

} // namespace
} // namespace tamblewick
