// Our JPEG bytes against those of libjpeg-turbo's own cjpeg on the same pixels: identical files
// show that the pixels reached the encoder unchanged and that every encoder setting matches.

#include "conversion/bmp/bitmap.h"
#include "conversion/jpeg/jpeg_writer.h"
#include "conversion/whole_picture/bitmap_encoder.h"
#include "conversion/whole_picture/bitmap_reading.h"
#include "support/bmp_builder.h"
#include "support/child_process.h"
#include "support/photo_pixels.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;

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

std::vector<std::uint8_t> ours(const Bitmap& bitmap, int quality)
{
    BitmapEncoder writer;
    std::vector<std::uint8_t> jpeg;
    writer.encode(bitmap, quality, jpeg);
    return jpeg;
}

Bitmap paletteBitmap()
{
    test::BmpRecipe recipe;
    recipe.bitsPerPixel = 8;
    recipe.width = 75;
    recipe.height = 41;
    for (int i = 0; i < 256; ++i)
        recipe.palette.push_back(
            {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7)});
    for (int y = 0; y < recipe.height; ++y) {
        std::vector<std::uint32_t> row;
        for (int x = 0; x < recipe.width; ++x)
            row.push_back(static_cast<std::uint32_t>((x * 3 + y * 5) % 256));
        recipe.rows.push_back(row);
    }
    return readBmp(test::buildBmp(recipe));
}

class OracleTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (kCjpeg.empty() || !fs::exists(kCjpeg))
            GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) was not found when configuring; no oracle to compare with";
    }

    void expectSameAsCjpeg(const Bitmap& bitmap, const std::string& label)
    {
        const fs::path ppm = dir_.path() / "in.ppm";
        test::writePpm(ppm, bitmap);
        for (const int quality : {1, 50, 90, 99})
            EXPECT_EQ(ours(bitmap, quality), cjpeg(ppm, quality, dir_.path() / "out.jpg"))
                << label << " at quality " << quality;
    }

    test::TempDir dir_;
};

TEST_F(OracleTest, TrueColourPictureMatchesCjpeg)
{
    expectSameAsCjpeg(test::photoLikeBitmap(97, 61), "24-bit 97x61");
}

TEST_F(OracleTest, PalettePictureMatchesCjpeg)
{
    expectSameAsCjpeg(paletteBitmap(), "8-bit 75x41");
}

// The suite's good files decoded by our reader against its reference pixels.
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
        const Bitmap bitmap = readBmp(test::readFileBytes(entry.path()));
        EXPECT_EQ(ours(bitmap, 90), cjpeg(reference, 90, dir_.path() / "out.jpg")) << entry.path().filename();
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

} // namespace
} // namespace tamblewick
