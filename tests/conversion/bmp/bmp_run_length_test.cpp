// Run-length pictures: encoded and absolute runs, end of line, end of bitmap, moves, and streams
// that break off or run past the picture. Pixels the stream never sets take colour-table entry 0.
// Each case runs on the programs' decoder (whole, as the band reader decodes a small picture when
// it opens it, and band by band from the rows it finds, in every band height), and on the
// whole-picture reader kept as a second opinion.

#include "conversion/bmp/bmp_run_length.h"
#include "platform/file_stream.h"
#include "support/bmp_builder.h"
#include "support/shipped_road.h"
#include "support/temp_dir.h"
#include "whole_picture/bitmap_reading.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

using test::BmpRecipe;
using test::buildBmp;
using test::PixelGrid;
using test::pixelsOf;

// With R, G and B these are the 0xRRGGBB values of colour-table entries 0 to 3 that the test below
// writes, so index 1 in a stream must read back as R, 2 as G and 3 as B. Reordering that palette
// means changing these constants too.
constexpr std::uint32_t W = 0xFFFFFF; // entry 0, what an untouched pixel shows
constexpr std::uint32_t R = 0xFF0000;
constexpr std::uint32_t G = 0x00FF00;
constexpr std::uint32_t B = 0x0000FF;

// One stream with the grid it must give. Unless topDown is set, the stream's first line is the
// bottom row, so it appears last in expected.
struct RunLengthCase {
    std::string name;
    int bits; // 8: compression 1, 4: compression 2
    int width;
    int height;
    std::vector<std::uint8_t> stream;
    PixelGrid expected; // top row first
    bool topDown = false;
};

void PrintTo(const RunLengthCase& row, std::ostream* out)
{
    *out << row.name;
}

class RunLengthFile : public testing::TestWithParam<RunLengthCase> {};

// The colours of the table below, then black for indices past it.
std::uint32_t colourOf(std::uint8_t index)
{
    constexpr std::uint32_t table[] = {W, R, G, B};
    return index < 4 ? table[index] : 0;
}

// The stream decoded by the programs' band decoder, `bandRows` stored rows at a time from the rows
// its walk finds, in colours, top row first.
PixelGrid decodedInBands(const RunLengthCase& row, std::size_t bandRows)
{
    const test::TempDir dir;
    const auto path = dir.writeFile("stream", row.stream);
    std::uint64_t size = 0;
    const FileDescriptor file = openFileForReading(path.string(), size);
    const RunLengthFileStream stream{file.get(), 0, size, row.bits == 4};
    std::vector<std::uint8_t> window;
    std::vector<RunLengthRowEntry> entries;
    findRunLengthRows(stream, row.width, row.height, window, entries);
    const auto width = static_cast<std::size_t>(row.width);
    const auto height = static_cast<std::size_t>(row.height);
    const std::size_t stride = width + kRunLengthOverrun;
    PixelGrid pixels(height);
    for (std::size_t low = 0; low < height; low += bandRows) {
        const std::size_t high = std::min(height, low + bandRows);
        std::vector<std::uint8_t> indices((high - low) * stride, 0xEE); // what an earlier band left
        decodeRunLengthRows(stream, row.width, entries, low, high, window, indices.data(), stride);
        for (std::size_t stored = low; stored < high; ++stored) {
            std::vector<std::uint32_t>& line = pixels[row.topDown ? stored : height - 1 - stored];
            for (std::size_t x = 0; x < width; ++x)
                line.push_back(colourOf(indices[(stored - low) * stride + x]));
        }
    }
    return pixels;
}

TEST_P(RunLengthFile, DecodesToTheExpectedPixels)
{
    const RunLengthCase& row = GetParam();
    BmpRecipe recipe;
    recipe.bitsPerPixel = static_cast<std::uint16_t>(row.bits);
    recipe.compression = row.bits == 8 ? 1 : 2;
    recipe.width = row.width;
    recipe.height = row.height;
    recipe.topDown = row.topDown;
    recipe.palette = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    recipe.coloursUsed = 4;
    recipe.rawPixels = row.stream;
    EXPECT_EQ(test::pixelsAsShipped(buildBmp(recipe)), row.expected) << "band reader";
    for (std::size_t bandRows = 1; bandRows <= static_cast<std::size_t>(row.height); ++bandRows)
        EXPECT_EQ(decodedInBands(row, bandRows), row.expected) << "in bands of " << bandRows << " rows";

    const Bitmap bitmap = readBmp(buildBmp(recipe));
    EXPECT_EQ(bitmap.bitsPerPixel(), row.bits);
    EXPECT_EQ(pixelsOf(bitmap), row.expected) << "whole picture";

    // Storage lent by a pool still holds an earlier picture's indices (entry 3, blue); none of
    // them may show through the pixels that this stream leaves untouched.
    BufferPool pool;
    pool.give(std::vector<std::uint8_t>(4096, 3));
    const Bitmap reusing = readBmp(buildBmp(recipe), pool);
    EXPECT_EQ(pixelsOf(reusing), row.expected);
    EXPECT_EQ(pool.keptCount(), 1U) << "the file's bytes go back to the pool";
}

INSTANTIATE_TEST_SUITE_P(
    EightBit, RunLengthFile,
    testing::Values(
        RunLengthCase{"EncodedRunsAndEndOfLine", 8, 4, 2, {2, 1, 2, 2, 0, 0, 4, 3, 0, 1}, {{B, B, B, B}, {R, R, G, G}}},
        RunLengthCase{"AbsoluteRunOfOddLengthIsPadded",
                      8,
                      4,
                      2,
                      {0, 3, 1, 2, 3, 0, 1, 1, 0, 0, 0, 1},
                      {{W, W, W, W}, {R, G, B, R}}},
        RunLengthCase{"AbsoluteRunOfEvenLength", 8, 4, 1, {0, 4, 3, 2, 1, 3, 0, 1}, {{B, G, R, B}}},
        RunLengthCase{"DeltaSkipsPixelsAndRows",
                      8,
                      4,
                      3,
                      {1, 1, 0, 2, 2, 1, 1, 2, 0, 1},
                      {{W, W, W, W}, {W, W, W, G}, {R, W, W, W}}},
        RunLengthCase{"RunPastRowEndIsDropped", 8, 4, 2, {6, 1, 0, 0, 1, 2, 0, 1}, {{G, W, W, W}, {R, R, R, R}}},
        RunLengthCase{
            "AbsoluteRunPastRowEndIsDropped", 8, 2, 2, {0, 3, 1, 2, 3, 0, 0, 0, 1, 3, 0, 1}, {{B, W}, {R, G}}},
        RunLengthCase{"StreamEndingEarlyLeavesTheRest", 8, 4, 2, {2, 1, 0}, {{W, W, W, W}, {R, R, W, W}}},
        RunLengthCase{"EndOfBitmapStopsDecoding", 8, 4, 2, {1, 1, 0, 1, 1, 2}, {{W, W, W, W}, {R, W, W, W}}},
        RunLengthCase{"DeltaPastLastRowStops", 8, 2, 2, {1, 1, 0, 2, 0, 5, 2, 2}, {{W, W}, {R, W}}},
        RunLengthCase{"DeltaCutByEndOfData", 8, 2, 1, {1, 1, 0, 2, 1}, {{R, W}}},
        RunLengthCase{"AbsoluteRunCutByEndOfData", 8, 4, 1, {0, 5, 1, 2}, {{R, G, W, W}}},
        RunLengthCase{"EndOfLinePastLastRowStops", 8, 1, 1, {1, 1, 0, 0, 0, 0, 1, 2}, {{R}}},
        RunLengthCase{"IndexPastTheTableIsBlack", 8, 2, 1, {1, 9, 1, 1}, {{0x000000, R}}},
        RunLengthCase{"TopDownStreamStartsAtTheTop", 8, 2, 2, {2, 1, 0, 0, 1, 2, 0, 1}, {{R, R}, {G, W}}, true}),
    testing::PrintToStringParamName());

INSTANTIATE_TEST_SUITE_P(
    FourBit, RunLengthFile,
    testing::Values(
        RunLengthCase{
            "RunAlternatesNibbles", 4, 5, 2, {5, 0x12, 0, 0, 3, 0x30, 0, 1}, {{B, W, B, W, W}, {R, G, R, G, R}}},
        RunLengthCase{"AbsoluteRunOfWholeWords", 4, 5, 1, {0, 3, 0x12, 0x30, 0, 1}, {{R, G, B, W, W}}},
        RunLengthCase{"AbsoluteRunIsPaddedToWords",
                      4,
                      5,
                      2,
                      {0, 5, 0x12, 0x31, 0x20, 0, 0, 0, 2, 0x33, 0, 1},
                      {{B, B, W, W, W}, {R, G, B, R, G}}},
        RunLengthCase{"DeltaSkipsPixels", 4, 5, 1, {1, 0x10, 0, 2, 3, 0, 1, 0x30}, {{R, W, W, W, B}}},
        RunLengthCase{"RunPastRowEndIsDropped", 4, 3, 1, {7, 0x23}, {{G, B, G}}}),
    testing::PrintToStringParamName());

// The image size field bounds the stream that is decoded.
TEST(RunLength, ImageSizeFieldEndsTheStream)
{
    BmpRecipe recipe;
    recipe.bitsPerPixel = 8;
    recipe.compression = 1;
    recipe.width = 2;
    recipe.palette = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}};
    recipe.rawPixels = {1, 1, 1, 2, 0, 1};
    recipe.imageSize = 2;
    EXPECT_EQ(test::pixelsAsShipped(buildBmp(recipe)), (PixelGrid{{R, W}}));
    EXPECT_EQ(pixelsOf(readBmp(buildBmp(recipe))), (PixelGrid{{R, W}}));
}

} // namespace
} // namespace tamblewick
