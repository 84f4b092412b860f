// Our JPEG bytes against those of libjpeg-turbo's own cjpeg on the same pixels: identical files
// show that the pixels reached the encoder unchanged and that every encoder setting matches. Every
// file goes the programs' road: the band reader and the transcoder, whole and in bands on one and
// on four threads.

#include "support/bmp_builder.h"
#include "support/child_process.h"
#include "support/photo_pixels.h"
#include "support/shipped_road.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using test::BmpRecipe;
using test::PixelGrid;

// A path fixed when the build was configured. It may be empty, in which case SetUp skips the
// tests.
const std::string kCjpeg = TAMBLEWICK_CJPEG;

// cjpeg's settings that match the program's: floating-point DCT, baseline quantization tables.
std::vector<std::uint8_t> cjpeg(const fs::path& ppm, int quality, const fs::path& out)
{
    test::ChildProcess child(
        kCjpeg,
        {"-dct", "float", "-quality", std::to_string(quality), "-baseline", "-outfile", out.string(), ppm.string()});
    if (const test::ChildEnd& end = child.wait(); !end.exitedWith(0))
        throw std::runtime_error("cjpeg on " + ppm.string() + ": " + end.describe());
    return test::readFileBytes(out);
}

void writePpm(const fs::path& path, const PixelGrid& pixels)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << pixels.front().size() << ' ' << pixels.size() << "\n255\n";
    for (const auto& row : pixels)
        for (const std::uint32_t rgb : row)
            out << static_cast<char>(rgb >> 16) << static_cast<char>(rgb >> 8) << static_cast<char>(rgb);
}

// Whole, and in bands of 16 rows taken by one thread and by four.
const std::vector<test::Banding> bandings = {{0, 1}, {16, 1}, {16, 4}};

std::string describe(const test::Banding& banding)
{
    return banding.bandRows == 0
        ? std::string("whole")
        : "bands of " + std::to_string(banding.bandRows) + ", -j " + std::to_string(banding.jobs);
}

class OracleTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (kCjpeg.empty() || !fs::exists(kCjpeg))
            GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) was not found when configuring; no oracle to compare with";
    }

    // `bmp` converted on every banding against cjpeg on `ppm` at each quality.
    void expectSameAsCjpeg(const std::vector<std::uint8_t>& bmp, const fs::path& ppm, const std::vector<int>& qualities)
    {
        for (const int quality : qualities) {
            const std::vector<std::uint8_t> expected = cjpeg(ppm, quality, dir_.path() / "out.jpg");
            for (const test::Banding& banding : bandings)
                EXPECT_EQ(test::transcodedAsShipped(bmp, quality, banding), expected)
                    << "at quality " << quality << ", " << describe(banding);
        }
    }

    test::TempDir dir_;
};

// A crafted file and the pixels it holds, written independently of the reader: 0xRRGGBB, top row
// first.
struct OracleCase {
    std::string name;
    std::function<BmpRecipe()> recipe;
};

void PrintTo(const OracleCase& row, std::ostream* out)
{
    *out << row.name;
}

// The recipe's pixels as colours: its 24-bit values as they are, its indices through its table.
PixelGrid coloursOf(const BmpRecipe& recipe)
{
    PixelGrid pixels = recipe.rows;
    if (recipe.bitsPerPixel <= 8)
        for (auto& row : pixels)
            for (std::uint32_t& pixel : row) {
                const test::BmpColour colour = recipe.palette.at(pixel);
                pixel = static_cast<std::uint32_t>(colour.red << 16 | colour.green << 8 | colour.blue);
            }
    return pixels;
}

BmpRecipe photo24(int width, int height)
{
    BmpRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.rows = test::photoLikeRgbRows(width, height, 5);
    return recipe;
}

BmpRecipe palette8(int width, int height)
{
    BmpRecipe recipe;
    recipe.bitsPerPixel = 8;
    recipe.width = width;
    recipe.height = height;
    for (int i = 0; i < 256; ++i)
        recipe.palette.push_back(
            {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7)});
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint32_t> row;
        for (int x = 0; x < width; ++x)
            row.push_back(static_cast<std::uint32_t>((x * 3 + y * 5) % 256));
        recipe.rows.push_back(row);
    }
    return recipe;
}

// As a painting program exports every picture: a long header holding masks and the sRGB colour
// space, and bit fields at every depth.
BmpRecipe exported(BmpRecipe recipe, std::uint32_t headerSize, bool topDown)
{
    recipe.headerSize = headerSize;
    recipe.compression = 3;
    recipe.topDown = topDown;
    recipe.masks = std::array<std::uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF};
    return recipe;
}

std::vector<std::uint8_t> fileOf(const BmpRecipe& recipe)
{
    std::vector<std::uint8_t> file = test::buildBmp(recipe);
    if (recipe.headerSize >= 108) {
        const std::uint8_t srgb[] = {'B', 'G', 'R', 's'}; // the colour-space tag, little-endian
        std::copy(std::begin(srgb), std::end(srgb), file.begin() + 14 + 56);
    }
    return file;
}

const auto crafted = testing::Values(
    OracleCase{"TwentyFourBit", [] { return photo24(97, 61); }},
    OracleCase{"EightBit", [] { return palette8(75, 41); }},
    OracleCase{"TwentyFourBitHeader124BottomUp", [] { return exported(photo24(97, 61), 124, false); }},
    OracleCase{"TwentyFourBitHeader124TopDown", [] { return exported(photo24(97, 61), 124, true); }},
    OracleCase{"TwentyFourBitHeader108BottomUp", [] { return exported(photo24(97, 61), 108, false); }},
    OracleCase{"TwentyFourBitHeader108TopDown", [] { return exported(photo24(97, 61), 108, true); }},
    OracleCase{"EightBitHeader124BottomUp", [] { return exported(palette8(75, 41), 124, false); }},
    OracleCase{"EightBitHeader124TopDown", [] { return exported(palette8(75, 41), 124, true); }},
    OracleCase{"EightBitHeader108BottomUp", [] { return exported(palette8(75, 41), 108, false); }},
    OracleCase{"EightBitHeader108TopDown", [] { return exported(palette8(75, 41), 108, true); }},
    // The 12 mask bytes follow the 40-byte header, and the offset points past them.
    OracleCase{"TwentyFourBitHeader40MaskBytesBeforeOffset", [] { return exported(photo24(97, 61), 40, false); }});

class CraftedFile : public OracleTest, public testing::WithParamInterface<OracleCase> {};

TEST_P(CraftedFile, MatchesCjpegOnItsPixels)
{
    const BmpRecipe recipe = GetParam().recipe();
    const fs::path ppm = dir_.path() / "in.ppm";
    writePpm(ppm, coloursOf(recipe));
    expectSameAsCjpeg(fileOf(recipe), ppm, {1, 50, 90, 99});
}

INSTANTIATE_TEST_SUITE_P(Files, CraftedFile, crafted, testing::PrintToStringParamName());

// The suite's good files against cjpeg on their reference pixels.
TEST_F(OracleTest, BmpSuiteGoodFilesMatchCjpegOnTheirReferencePixels)
{
    const fs::path suite = TAMBLEWICK_BMPSUITE_DIR;
    if (!fs::is_directory(suite / "g") || !fs::is_directory(suite / "ref"))
        GTEST_SKIP() << "the BMP Suite is not at " << suite << " (set TAMBLEWICK_BMPSUITE_DIR)";
    int compared = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(suite / "g")) {
        const fs::path reference = suite / "ref" / entry.path().filename().replace_extension(".ppm");
        if (entry.path().extension() != ".bmp" || !fs::exists(reference))
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        expectSameAsCjpeg(test::readFileBytes(entry.path()), reference, {90});
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

} // namespace
} // namespace tamblewick
