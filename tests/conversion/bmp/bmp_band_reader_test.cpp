// The band reader on what a file can do to it: headers longer than the first read, and a file that
// shrinks between two bands.

#include "conversion/bmp/bmp_band_reader.h"
#include "platform/file_stream.h"
#include "support/bmp_builder.h"
#include "support/photo_pixels.h"
#include "support/shipped_road.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

namespace tamblewick {
namespace {

using test::BmpRecipe;
using test::PixelGrid;

// A 64x64 picture of distinct colours, read through its table at 8 bits.
BmpRecipe picture64(int bits, std::uint32_t headerSize)
{
    BmpRecipe recipe;
    recipe.headerSize = headerSize;
    recipe.bitsPerPixel = static_cast<std::uint16_t>(bits);
    recipe.width = 64;
    recipe.height = 64;
    recipe.rows = test::photoLikeRgbRows(64, 64, 9);
    if (bits == 8) {
        for (int i = 0; i < 256; ++i)
            recipe.palette.push_back(
                {static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 5)});
        for (auto& row : recipe.rows)
            for (std::uint32_t& pixel : row)
                pixel = (pixel ^ pixel >> 8 ^ pixel >> 16) & 0xFF;
    }
    return recipe;
}

PixelGrid coloursOf(const BmpRecipe& recipe)
{
    PixelGrid pixels = recipe.rows;
    if (recipe.bitsPerPixel == 8)
        for (auto& row : pixels)
            for (std::uint32_t& pixel : row) {
                const test::BmpColour colour = recipe.palette.at(pixel);
                pixel = static_cast<std::uint32_t>(colour.red << 16 | colour.green << 8 | colour.blue);
            }
    return pixels;
}

// Headers and a colour table that end past the reader's first read of the file, or straddle it.
TEST(BandReaderHeaders, LongerThanTheFirstReadGiveThePictureOfTheirPixels)
{
    for (const auto& [bits, headerSize] :
         {std::pair{8, 1100U}, std::pair{8, 2000U}, std::pair{24, 3000U}, std::pair{24, 2040U}, std::pair{8, 124U}}) {
        SCOPED_TRACE(std::to_string(bits) + " bits, header of " + std::to_string(headerSize) + " bytes");
        const BmpRecipe recipe = picture64(bits, headerSize);
        EXPECT_EQ(test::pixelsAsShipped(test::buildBmp(recipe)), coloursOf(recipe));
    }
}

// Rows read a band at a time from a file that another program cuts short between two bands: the
// rows past its new end are zero, never the rows of the band before.
TEST(BandReaderShrinkingFile, ShowsZeroPixelsPastItsNewEnd)
{
    constexpr int width = 300; // a row of 900 bytes; bands of over a thousand rows
    constexpr int height = 3000;
    for (const bool topDown : {true, false}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        BmpRecipe recipe;
        recipe.width = width;
        recipe.height = height;
        recipe.topDown = topDown;
        recipe.rows = test::photoLikeRgbRows(width, height, 4);
        const std::vector<std::uint8_t> bytes = test::buildBmp(recipe);
        const test::TempDir dir;
        const auto path = dir.writeFile("shrinking.bmp", bytes);

        std::uint64_t size = 0;
        BmpBandReader reader;
        FileDescriptor file = openFileForReading(path.string(), size);
        reader.open(std::move(file), size);
        const std::size_t firstBand = reader.rowsFrom(0).size();
        ASSERT_LT(firstBand * 2, static_cast<std::size_t>(height)) << "the picture must span three bands";

        // Cut the file in the middle of the next band's stored rows: 10 of them, and half a row.
        constexpr std::size_t stride = width * 3;
        const std::size_t keptRows = 10;
        // The stored row the cut falls in.
        const std::size_t cutRow = topDown ? firstBand + keptRows : height - firstBand - keptRows;
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(14 + 40 + cutRow * stride + stride / 2)), 0);

        PixelGrid rows;
        for (std::size_t y = firstBand; y < static_cast<std::size_t>(height);)
            for (const std::uint8_t* row : reader.rowsFrom(y)) {
                std::vector<std::uint32_t>& out = rows.emplace_back();
                for (std::size_t x = 0; x < width; ++x)
                    out.push_back(static_cast<std::uint32_t>(row[x * 3 + 2] << 16 | row[x * 3 + 1] << 8 | row[x * 3]));
                ++y;
            }
        // The stored rows before the cut keep their pixels; those from it on are zero, except the
        // first half of the cut row.
        for (std::size_t y = firstBand; y < static_cast<std::size_t>(height); ++y) {
            const std::size_t stored = topDown ? y : height - 1 - y;
            const std::vector<std::uint32_t>& got = rows[y - firstBand];
            const std::vector<std::uint32_t>& original = recipe.rows[y];
            if (stored < cutRow) {
                ASSERT_EQ(got, original) << "row " << y;
            } else if (stored > cutRow) {
                ASSERT_EQ(got, std::vector<std::uint32_t>(width, 0)) << "row " << y << " past the new end";
            } else {
                ASSERT_EQ(got[0], original[0]);
                ASSERT_EQ(got[width - 1], 0U);
            }
        }
    }
}

} // namespace
} // namespace tamblewick
