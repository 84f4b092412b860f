/*
 * Encodes bitmaps with BitmapEncoder and checks the resulting JPEG. The header tests pass the
 * bytes to inspectJpeg() and compare the fields it finds with fixed values, while the others
 * compare whole outputs with each other or look at what is left in the output vector. encode()
 * uses a new encoder for each call; tests about reuse, empty input and errors hold their own
 * encoder and vector, because there the state before the call matters.
 */
#include "conversion/jpeg/jpeg_writer.h"
#include "whole_picture/bitmap_encoder.h"

#include "conversion/bmp/bitmap.h"
#include "errors/errors.h"
#include "support/bmp_builder.h"
#include "support/jpeg_inspect.h"
#include "support/photo_pixels.h"
#include "whole_picture/bitmap_reading.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tamblewick {
namespace {

using test::inspectJpeg;
using test::JpegLayout;

// A new encoder for each call makes the result independent of earlier pictures, which lets the
// reuse test take it as its reference.
std::vector<std::uint8_t> encode(const Bitmap& bitmap, int quality)
{
    BitmapEncoder writer;
    std::vector<std::uint8_t> jpeg;
    writer.encode(bitmap, quality, jpeg);
    return jpeg;
}

// The JPEG standard's example tables (Annex K) in zigzag order, as a DQT segment lists them.
constexpr std::array<int, 64> kStandardLuminance{
    16, 11,  12, 14, 12, 10, 16,  14,  13,  14, 18, 17,  16,  19,  24,  40,  26, 24,  22,  22, 24, 49,
    35, 37,  29, 40, 58, 51, 61,  60,  57,  51, 56, 55,  64,  72,  92,  78,  64, 68,  87,  69, 55, 56,
    80, 109, 81, 87, 95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
constexpr std::array<int, 64> kStandardChrominance{17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99,
                                                   99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                                   99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                                   99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

TEST(JpegWriter, WritesBaselineJfifWithTheExpectedFrame)
{
    const JpegLayout layout = inspectJpeg(encode(test::photoLikeBitmap(640, 480), 50));

    // The lines below read through the optional, so the test has to stop here if it is empty.
    ASSERT_TRUE(layout.jfif.has_value());
    EXPECT_EQ(layout.jfif->majorVersion, 1);
    EXPECT_EQ(layout.jfif->minorVersion, 1);
    // In JFIF, unit 0 means that the densities give only the pixel's aspect ratio, here 1 to 1,
    // and no physical size.
    EXPECT_EQ(layout.jfif->densityUnit, 0);
    EXPECT_EQ(layout.jfif->xDensity, 1);
    EXPECT_EQ(layout.jfif->yDensity, 1);
    EXPECT_EQ(layout.jfif->thumbnailWidth, 0);
    EXPECT_EQ(layout.jfif->thumbnailHeight, 0);

    // 0xC0 marks a baseline frame. Comparing the whole list also rules out a second frame.
    EXPECT_EQ(layout.frameMarkers, std::vector<int>{0xC0});
    EXPECT_EQ(layout.precision, 8);
    EXPECT_EQ(layout.width, 640);
    EXPECT_EQ(layout.height, 480);
    ASSERT_EQ(layout.components.size(), 3u);
    // Columns are id, horizontal sampling, vertical sampling and quantization table. Sampling 2x2
    // for the first component against 1x1 for the others halves the chroma in both directions and
    // makes an MCU 16x16 pixels.
    const int expected[3][4] = {{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}};
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(layout.components[c].id, expected[c][0]) << "component " << c;
        EXPECT_EQ(layout.components[c].horizontalSampling, expected[c][1]) << "component " << c;
        EXPECT_EQ(layout.components[c].verticalSampling, expected[c][2]) << "component " << c;
        EXPECT_EQ(layout.components[c].quantizationTable, expected[c][3]) << "component " << c;
    }
    // One DC and one AC table each for luminance and chrominance.
    EXPECT_EQ(layout.huffmanTables, 4);
    EXPECT_EQ(layout.scans, 1);
    EXPECT_EQ(layout.scanComponentIds, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(layout.restartInterval);
    EXPECT_TRUE(layout.endsWithEoi);

    // Quality 50 leaves the standard's tables as they are.
    EXPECT_EQ(layout.quantizationTables[0], kStandardLuminance);
    EXPECT_EQ(layout.quantizationTables[1], kStandardChrominance);
}

// The bounds are inclusive and apply to each entry of both tables.
struct QuantizationCase {
    const char* name;
    int quality;
    int lowest;
    int highest;
};

class JpegWriterQuantization : public testing::TestWithParam<QuantizationCase> {};

TEST_P(JpegWriterQuantization, TablesStayWithinTheBaselineRange)
{
    const QuantizationCase& c = GetParam();
    const JpegLayout layout = inspectJpeg(encode(test::photoLikeBitmap(16, 16), c.quality));
    for (int table = 0; table < 2; ++table) {
        // Checked before the loop, which reads the table through its optional.
        ASSERT_TRUE(layout.quantizationTables[static_cast<std::size_t>(table)].has_value());
        for (const int value : *layout.quantizationTables[static_cast<std::size_t>(table)]) {
            EXPECT_GE(value, c.lowest) << "table " << table;
            EXPECT_LE(value, c.highest) << "table " << table;
        }
    }
}

// By the customary scaling, quality 1 multiplies the standard tables by 50: even the smallest
// entry, 10, becomes 500 and is limited to 255. Quality 99 multiplies by 0.02: 121 gives 2.42,
// rounded to 2, and 16 gives 0.32, raised to 1 because a baseline table may not hold 0.
INSTANTIATE_TEST_SUITE_P(Qualities, JpegWriterQuantization,
                         testing::Values(QuantizationCase{"Quality1AllMaximal", 1, 255, 255},
                                         QuantizationCase{"Quality99AllOneOrTwo", 99, 1, 2}),
                         [](const auto& row) { return std::string(row.param.name); });

struct SizeCase {
    const char* name;
    int width;
    int height;
};

class JpegWriterSizes : public testing::TestWithParam<SizeCase> {};

// The frame has to state the picture's own size, not the size filled up to whole MCUs: 17x33 is
// coded as 2 by 3 MCUs, or 32x48, but is still recorded as 17x33.
TEST_P(JpegWriterSizes, SmallAndOddSizesEncodeWithTheirSize)
{
    const SizeCase& c = GetParam();
    const JpegLayout layout = inspectJpeg(encode(test::photoLikeBitmap(c.width, c.height), 75));
    EXPECT_EQ(layout.width, c.width);
    EXPECT_EQ(layout.height, c.height);
    EXPECT_TRUE(layout.endsWithEoi);
}

INSTANTIATE_TEST_SUITE_P(Sizes, JpegWriterSizes,
                         testing::Values(SizeCase{"SinglePixel", 1, 1}, SizeCase{"OneRow", 37, 1},
                                         SizeCase{"OneColumn", 1, 29}, SizeCase{"PartialBlocks", 17, 33}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(JpegWriter, EmptyBitmapGivesNoBytes)
{
    BitmapEncoder writer;
    // Starts with bytes in it, so that the check shows they were removed and not merely that
    // nothing was added.
    std::vector<std::uint8_t> jpeg{1, 2, 3};
    writer.encode(Bitmap(), 90, jpeg);
    EXPECT_TRUE(jpeg.empty());
}

TEST(JpegWriter, SideOver65500IsError40WhicheverSide)
{
    BitmapEncoder writer;
    std::vector<std::uint8_t> jpeg{1, 2, 3};
    // One over the limit, first as width and then as height. Both shapes have the same number of
    // pixels, so one buffer size fits both.
    for (const auto& [width, height] : {std::pair{65501, 2}, std::pair{2, 65501}}) {
        const Bitmap tooBig = Bitmap::fromBgr24(width, height, std::vector<std::uint8_t>(std::size_t{65501} * 2 * 3));
        try {
            writer.encode(tooBig, 90, jpeg);
            // Reached only if no error was raised; without it, a picture accepted by mistake could
            // pass this block unnoticed.
            ADD_FAILURE() << width << "x" << height << " was encoded";
        } catch (const EJPEG& error) {
            EXPECT_STREQ(error.what(), "JPEG error #40");
            EXPECT_EQ(error.code(), 40);
        }
        // The output is emptied on failure too. The first round shows this, as the vector then
        // still held 1, 2, 3.
        EXPECT_TRUE(jpeg.empty());
    }
    // The writer is usable again after an error.
    writer.encode(test::photoLikeBitmap(8, 8), 90, jpeg);
    EXPECT_FALSE(jpeg.empty());
}

// The large picture comes first, so that longer output or larger working data left from it would
// show up in the small one.
TEST(JpegWriter, ReusedWriterGivesTheSameBytesAsAFreshOne)
{
    const Bitmap large = test::photoLikeBitmap(300, 200, 7);
    const Bitmap small = test::photoLikeBitmap(30, 20, 8);
    BitmapEncoder writer;
    std::vector<std::uint8_t> jpeg;
    writer.encode(large, 80, jpeg);
    writer.encode(small, 80, jpeg);
    EXPECT_EQ(jpeg, encode(small, 80));
}

TEST(JpegWriter, RowOrderOfTheFileDoesNotChangeTheResult)
{
    test::BmpRecipe recipe;
    recipe.width = 21;
    recipe.height = 13;
    for (int y = 0; y < recipe.height; ++y) {
        std::vector<std::uint32_t> row;
        // The factors keep each colour within its byte: at most 20 * 12 = 240, 12 * 19 = 228 and
        // 32 * 5 = 160. Since green changes with y, a picture read upside down would encode
        // differently.
        for (int x = 0; x < recipe.width; ++x)
            row.push_back(static_cast<std::uint32_t>(x * 12 << 16 | y * 19 << 8 | (x + y) * 5));
        recipe.rows.push_back(row);
    }
    const std::vector<std::uint8_t> bottomUp = encode(readBmp(test::buildBmp(recipe)), 90);
    // The rows stay as they are; only the order in which the file stores them changes.
    recipe.topDown = true;
    EXPECT_EQ(encode(readBmp(test::buildBmp(recipe)), 90), bottomUp);
}

TEST(JpegWriter, PaletteBitmapEncodesLikeItsWidenedPixels)
{
    test::BmpRecipe recipe;
    recipe.bitsPerPixel = 8;
    recipe.width = 40;
    recipe.height = 24;
    recipe.coloursUsed = 3;
    recipe.palette = {{200, 10, 10}, {10, 200, 10}, {10, 10, 200}};
    for (int y = 0; y < recipe.height; ++y) {
        std::vector<std::uint32_t> row;
        for (int x = 0; x < recipe.width; ++x)
            row.push_back(static_cast<std::uint32_t>((x / 5 + y / 3) % 3));
        recipe.rows.push_back(row);
    }
    const Bitmap palette = readBmp(test::buildBmp(recipe));
    std::vector<std::uint8_t> widened;
    // Collects the pixels row by row from the top, without padding, to give 40 * 24 * 3 = 2880
    // bytes.
    for (int y = 0; y < palette.height(); ++y)
        for (int x = 0; x < palette.width(); ++x) {
            const auto bgr = palette.pixelBgr(x, y);
            widened.insert(widened.end(), bgr.begin(), bgr.end());
        }
    EXPECT_EQ(encode(palette, 70), encode(Bitmap::fromBgr24(40, 24, widened), 70));
}

} // namespace
} // namespace tamblewick
