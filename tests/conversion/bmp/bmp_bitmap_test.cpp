// Bitmap itself: rows handed in whole, rows served in place from a 24-bit file, shared copies,
// rows or pixels asked for outside the picture, and pixel storage handed back for reuse.

#include "conversion/bmp/bitmap.h"
#include "conversion/bmp/bmp_bitmap_data.h"
#include "support/bmp_builder.h"
#include "whole_picture/bitmap_reading.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace tamblewick {
namespace {

using test::BmpRecipe;
using test::buildBmp;
using test::PixelGrid;
using test::pixelsOf;

// A default-built bitmap has height 0, so even row 0 is outside it. The call passes real scratch
// memory, which leaves the row number as the only thing to refuse.
TEST(Bitmap, EmptyHasNoSizeAndNoDepth)
{
    const Bitmap bitmap;
    EXPECT_TRUE(bitmap.empty());
    EXPECT_EQ(bitmap.width(), 0);
    EXPECT_EQ(bitmap.height(), 0);
    EXPECT_EQ(bitmap.bitsPerPixel(), 0);
    std::uint8_t scratch[3];
    EXPECT_THROW(bitmap.bgrRow(0, scratch), std::out_of_range);
}

TEST(Bitmap, FromBgr24ServesTheRowsHandedIn)
{
    const Bitmap bitmap = Bitmap::fromBgr24(2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    EXPECT_EQ(bitmap.bitsPerPixel(), 24);
    // Bytes come in blue, green, red order while a PixelGrid holds 0xRRGGBB, so 1, 2, 3 reads back
    // as 0x030201.
    EXPECT_EQ(pixelsOf(bitmap), (PixelGrid{{0x030201, 0x060504}, {0x090807, 0x0C0B0A}}));
    EXPECT_EQ(bitmap.pixelBgr(1, 1), (std::array<std::uint8_t, 3>{10, 11, 12}));
    // A null scratch works because 24-bit rows are served in place. Rows handed in carry no
    // padding: row 1 starts at 2 * 3 = 6, not at 8 as in a file.
    EXPECT_EQ(bitmap.bgrRow(1, nullptr), bitmap.data()->bytes.data() + 6);
}

TEST(Bitmap, FromBgr24RefusesTooFewBytes)
{
    // Two rows of two pixels need 12 bytes, and 11 is one short.
    EXPECT_THROW(Bitmap::fromBgr24(2, 2, std::vector<std::uint8_t>(11)), std::invalid_argument);
    EXPECT_THROW(Bitmap::fromBgr24(-1, 2, {}), std::invalid_argument);
    // A zero side is no error: it needs no bytes and gives an empty bitmap, unlike the negative
    // width above.
    EXPECT_TRUE(Bitmap::fromBgr24(0, 5, {}).empty());
}

TEST(Bitmap, TwentyFourBitFileRowsPointIntoTheFileBytes)
{
    BmpRecipe recipe;
    recipe.width = 3;
    recipe.height = 4;
    recipe.rows = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    const Bitmap bitmap = readBmp(buildBmp(recipe));
    const std::vector<std::uint8_t>& bytes = bitmap.data()->bytes;
    // Three pixels take 9 bytes, padded to the next multiple of 4.
    const std::size_t stride = 12;
    for (int y = 0; y < 4; ++y) {
        const std::uint8_t* row = bitmap.bgrRow(y, nullptr);
        // Pixels start at 14 + 40 = 54 and the bottom row is stored first, so picture row 0 sits
        // at 54 + 3 * 12 = 90.
        EXPECT_EQ(row, bytes.data() + 54 + static_cast<std::size_t>(3 - y) * stride) << "row " << y;
    }
}

TEST(Bitmap, CopiesShareTheirPixels)
{
    const Bitmap original = Bitmap::fromBgr24(1, 1, {1, 2, 3});
    const Bitmap copy = original; // NOLINT(performance-unnecessary-copy-initialization)
    // Equal addresses prove sharing; equal pixels alone would also fit a deep copy.
    EXPECT_EQ(copy.data(), original.data());
    Bitmap moved = Bitmap(copy);
    EXPECT_EQ(moved.pixelBgr(0, 0), (std::array<std::uint8_t, 3>{1, 2, 3}));
}

TEST(Bitmap, ReleaseBytesHandsBackTheFileBytesOfTheOnlyOwner)
{
    BmpRecipe recipe;
    recipe.width = 2;
    recipe.height = 2;
    recipe.rows = {{1, 2}, {3, 4}};
    std::vector<std::uint8_t> file = buildBmp(recipe);
    // Taken before the file is moved away. Moving a vector keeps its buffer, so finding this
    // address again at the end shows that no step copied the bytes.
    const std::uint8_t* storage = file.data();
    const std::size_t size = file.size();
    Bitmap bitmap = readBmp(std::move(file));

    const std::vector<std::uint8_t> released = Bitmap::releaseBytes(std::move(bitmap));
    EXPECT_EQ(released.data(), storage);
    EXPECT_EQ(released.size(), size);
    EXPECT_TRUE(bitmap.empty()); // NOLINT(bugprone-use-after-move): emptied on purpose
}

TEST(Bitmap, ReleaseBytesLeavesSharedPixelsAlone)
{
    Bitmap bitmap = Bitmap::fromBgr24(2, 1, {1, 2, 3, 4, 5, 6});
    Bitmap copy = bitmap;
    EXPECT_FALSE(copy.ownsPixelsAlone());
    // Another owner still reads these pixels, so the caller gets an empty vector, yet the bitmap
    // gives up its share. That is why the copy owns them alone on the next line.
    EXPECT_TRUE(Bitmap::releaseBytes(std::move(bitmap)).empty());
    EXPECT_TRUE(copy.ownsPixelsAlone());
    EXPECT_FALSE(Bitmap().ownsPixelsAlone());
    EXPECT_TRUE(bitmap.empty()); // NOLINT(bugprone-use-after-move): emptied on purpose
    EXPECT_EQ(pixelsOf(copy), (PixelGrid{{0x030201, 0x060504}}));
    // The copy is now the only owner.
    EXPECT_EQ(Bitmap::releaseBytes(std::move(copy)), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(Bitmap::releaseBytes(Bitmap()).empty());
}

TEST(Bitmap, ReleaseBytesOfARunLengthPictureHandsBackItsIndices)
{
    BmpRecipe recipe;
    recipe.bitsPerPixel = 8;
    recipe.compression = 1;
    recipe.width = 4;
    recipe.height = 1;
    recipe.palette = {{0, 0, 0}, {255, 0, 0}};
    // A run of four pixels of index 1, then the end-of-bitmap pair 0, 1.
    recipe.rawPixels = {4, 1, 0, 1};
    Bitmap bitmap = readBmp(buildBmp(recipe));
    // Read before the release, which empties the bitmap.
    const std::uint8_t* indices = bitmap.data()->runLengthIndices.data();
    const std::vector<std::uint8_t> released = Bitmap::releaseBytes(std::move(bitmap));
    EXPECT_EQ(released.data(), indices);
    EXPECT_EQ(released, (std::vector<std::uint8_t>{1, 1, 1, 1}));
}

// Long 8-bit rows widen through a table of their own; every pixel must still get its colour and
// nothing may land past the row's bytes.
TEST(Bitmap, LongIndexedRowsWidenEveryPixelWithinTheRow)
{
    BmpRecipe recipe;
    recipe.bitsPerPixel = 8;
    // 1027 is 1024 + 3, so widening in blocks of 4, 8 or 16 pixels leaves a tail to handle.
    recipe.width = 1027;
    recipe.height = 2;
    for (int i = 0; i < 256; ++i)
        recipe.palette.push_back(
            {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(255 - i)});
    recipe.coloursUsed = 256;
    PixelGrid expected;
    for (int y = 0; y < recipe.height; ++y) {
        std::vector<std::uint32_t> indices;
        std::vector<std::uint32_t> colours;
        for (int x = 0; x < recipe.width; ++x) {
            // 7 is odd, so 256 neighbouring pixels use all 256 indices; y shifts the pattern so
            // that the two rows differ.
            const auto index = static_cast<std::uint32_t>((x * 7 + y * 5) % 256);
            indices.push_back(index);
            // The mask repeats the wrap of the palette's 8-bit green: index 100 gives 300, stored
            // as 44.
            colours.push_back(index << 16 | ((index * 3) & 0xFF) << 8 | (255 - index));
        }
        recipe.rows.push_back(indices);
        expected.push_back(colours);
    }
    const Bitmap bitmap = readBmp(buildBmp(recipe));
    EXPECT_EQ(pixelsOf(bitmap), expected);

    const std::size_t rowBytes = static_cast<std::size_t>(recipe.width) * 3;
    // Eight guard bytes follow the row's 3081; a write past the row would change their 0xCD.
    std::vector<std::uint8_t> scratch(rowBytes + 8, 0xCD);
    bitmap.bgrRow(1, scratch.data());
    EXPECT_EQ(std::vector<std::uint8_t>(scratch.begin() + static_cast<std::ptrdiff_t>(rowBytes), scratch.end()),
              std::vector<std::uint8_t>(8, 0xCD));
}

TEST(Bitmap, OutsideThePictureIsRefused)
{
    // Valid columns are 0 and 1 and the only row is 0, so each call below is just one step
    // outside.
    const Bitmap bitmap = Bitmap::fromBgr24(2, 1, std::vector<std::uint8_t>(6));
    std::uint8_t scratch[6];
    EXPECT_THROW(bitmap.bgrRow(-1, scratch), std::out_of_range);
    EXPECT_THROW(bitmap.bgrRow(1, scratch), std::out_of_range);
    EXPECT_THROW(bitmap.pixelBgr(2, 0), std::out_of_range);
    EXPECT_THROW(bitmap.pixelBgr(0, -1), std::out_of_range);
}

} // namespace
} // namespace tamblewick
