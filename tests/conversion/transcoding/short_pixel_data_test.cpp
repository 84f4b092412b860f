// What the transcoder says of a file whose pixel data end before the picture's last row: how
// many rows they hold whole, whatever ends them, and nothing for a file that holds them all.

#include "conversion/transcoding/transcoder.h"
#include "support/bmp_builder.h"
#include "support/shipped_road.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

using test::BmpRecipe;

struct ShortCase {
    std::string name;
    std::function<std::vector<std::uint8_t>()> file;
    std::optional<ShortPixelData> expected;
};

void PrintTo(const ShortCase& row, std::ostream* out)
{
    *out << row.name;
}

BmpRecipe rows24(int width, int height)
{
    BmpRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    for (int y = 0; y < height; ++y)
        recipe.rows.emplace_back(static_cast<std::size_t>(width), static_cast<std::uint32_t>(y * 0x010203));
    return recipe;
}

// 8-bit run-length rows of `width` pixels, each a run of 255s and an end of line, with or without
// the end of bitmap.
BmpRecipe runLength(int width, int height, bool endOfBitmap = true)
{
    BmpRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.bitsPerPixel = 8;
    recipe.compression = 1;
    recipe.palette = {{0, 0, 0}, {200, 100, 50}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; x += 200)
            recipe.rawPixels.insert(recipe.rawPixels.end(), {static_cast<std::uint8_t>(std::min(200, width - x)), 1});
        recipe.rawPixels.insert(recipe.rawPixels.end(), {0, 0});
    }
    if (endOfBitmap)
        recipe.rawPixels.insert(recipe.rawPixels.end(), {0, 1});
    return recipe;
}

std::function<std::vector<std::uint8_t>()> built(BmpRecipe recipe, std::function<void(BmpRecipe&)> change = {})
{
    if (change)
        change(recipe);
    return [recipe] { return test::buildBmp(recipe); };
}

// Bytes of the stream of `recipe` that hold its first `rows` rows and half of the next.
std::size_t runLengthCut(const BmpRecipe& recipe, int rows)
{
    const std::size_t perRow = recipe.rawPixels.size() / static_cast<std::size_t>(recipe.height);
    return 14 + 40 + 8 + perRow * static_cast<std::size_t>(rows) + perRow / 2;
}

// A run-length file of `width` x `height` cut halfway into the codes of row `rows`.
std::function<std::vector<std::uint8_t>()> runLengthCutAt(int width, int height, int rows)
{
    return [=] {
        const BmpRecipe recipe = runLength(width, height);
        std::vector<std::uint8_t> file = test::buildBmp(recipe);
        file.resize(runLengthCut(recipe, rows));
        return file;
    };
}

const auto cases = testing::Values(
    ShortCase{"Whole", built(rows24(5, 8)), std::nullopt},
    ShortCase{"WholeWithBytesAfter",
              [] {
                  std::vector<std::uint8_t> file = test::buildBmp(rows24(5, 8));
                  file.resize(file.size() + 100, 0);
                  return file;
              },
              std::nullopt},
    ShortCase{"CutAtHalf", built(rows24(5, 8), [](BmpRecipe& r) { r.truncateTo = 14 + 40 + 16 * 4; }),
              ShortPixelData{4, 8}},
    ShortCase{"CutInsideARow", built(rows24(5, 8), [](BmpRecipe& r) { r.truncateTo = 14 + 40 + 16 * 3 + 7; }),
              ShortPixelData{3, 8}},
    ShortCase{"TopDownCut",
              built(rows24(5, 8),
                    [](BmpRecipe& r) {
                        r.topDown = true;
                        r.truncateTo = 14 + 40 + 16;
                    }),
              ShortPixelData{1, 8}},
    ShortCase{"NoPixelData", built(rows24(5, 8), [](BmpRecipe& r) { r.truncateTo = 14 + 40; }), ShortPixelData{0, 8}},
    ShortCase{"ImageSizeShorterThanTheRows", built(rows24(5, 8), [](BmpRecipe& r) { r.imageSize = 16 * 6; }),
              ShortPixelData{6, 8}},
    ShortCase{"ImageSizeLongerThanTheRows", built(rows24(5, 8), [](BmpRecipe& r) { r.imageSize = 16 * 9; }),
              std::nullopt},
    ShortCase{"PaletteCut",
              built(rows24(5, 8),
                    [](BmpRecipe& r) {
                        r.bitsPerPixel = 8;
                        r.palette = {{1, 2, 3}, {4, 5, 6}};
                        for (auto& row : r.rows)
                            row.assign(5, 1);
                        r.truncateTo = 14 + 40 + 8 + 8 * 5;
                    }),
              ShortPixelData{5, 8}},
    ShortCase{"RunLengthWhole", built(runLength(300, 40)), std::nullopt},
    ShortCase{"RunLengthWithoutEndOfBitmap", built(runLength(300, 40, false)), std::nullopt},
    ShortCase{"RunLengthEndOfBitmapHalfWay",
              built(runLength(300, 40, false),
                    [](BmpRecipe& r) {
                        r.rawPixels.resize(r.rawPixels.size() / 2); // 20 whole rows
                        r.rawPixels.insert(r.rawPixels.end(), {0, 1});
                    }),
              std::nullopt},
    ShortCase{"RunLengthCut", runLengthCutAt(300, 40, 13), ShortPixelData{13, 40}},
    ShortCase{"RunLengthImageSizeEndsItEarly",
              [] {
                  BmpRecipe recipe = runLength(300, 40);
                  recipe.imageSize = static_cast<std::uint32_t>(runLengthCut(recipe, 21) - (14 + 40 + 8));
                  return test::buildBmp(recipe);
              },
              ShortPixelData{21, 40}},
    // Indices too many for one band: the rows are found in a walk of their own.
    ShortCase{"LargeRunLengthCut", runLengthCutAt(3000, 600, 444), ShortPixelData{444, 600}},
    ShortCase{"LargeRunLengthWhole", built(runLength(3000, 600)), std::nullopt});

class ShortFile : public testing::TestWithParam<ShortCase> {};

TEST_P(ShortFile, IsSaidWithTheRowsItHolds)
{
    const std::vector<std::uint8_t> file = GetParam().file();
    for (const test::Banding banding : {test::Banding{0, 1}, test::Banding{16, 2}}) {
        std::optional<ShortPixelData> said = ShortPixelData{99, 99};
        test::transcodedAsShipped(file, 75, banding, &said);
        EXPECT_EQ(said, GetParam().expected) << (banding.bandRows == 0 ? "whole" : "in bands");
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ShortFile, cases, testing::PrintToStringParamName());

} // namespace
} // namespace tamblewick
