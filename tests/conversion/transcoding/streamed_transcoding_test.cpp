// A file converted by reading its rows a band at a time and writing the JPEG file as it is made
// gives the same bytes as the picture read whole and encoded in memory, for every way a file can
// store its pixels; and only the bytes the header declares are read.

#include "conversion/transcoding/transcoder.h"

#include "conversion/jpeg/jpeg_writer.h"
#include "conversion/transcoding/picture_holder.h"
#include "errors/errors.h"
#include "support/bmp_builder.h"
#include "support/file_size_limit.h"
#include "support/photo_pixels.h"
#include "support/temp_dir.h"
#include "whole_picture/bitmap_encoder.h"
#include "whole_picture/bitmap_reading.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using test::BmpRecipe;

// Photo-like pixels in the value form the builder takes for `bits` per pixel: 0xRRGGBB for 24,
// the stored value for 16 and 32 (here the default layouts), an index for 1, 4 and 8.
BmpRecipe photoRecipe(int width, int height, int bits, std::uint32_t seed = 3)
{
    const std::vector<std::uint8_t> bgr = test::photoLikeBgr(width, height, seed);
    BmpRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.bitsPerPixel = static_cast<std::uint16_t>(bits);
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint32_t> row;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = bgr.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            const std::uint32_t rgb = static_cast<std::uint32_t>(p[2] << 16 | p[1] << 8 | p[0]);
            switch (bits) {
            case 16: row.push_back(static_cast<std::uint32_t>((p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3)); break;
            case 32: row.push_back(rgb | 0xAB000000U); break; // the unused byte is not 0
            case 24: row.push_back(rgb); break;
            default: row.push_back((p[0] ^ p[1] ^ p[2]) & ((1U << bits) - 1)); break;
            }
        }
        recipe.rows.push_back(std::move(row));
    }
    if (bits <= 8)
        for (std::uint32_t i = 0; i < (1U << bits); ++i)
            recipe.palette.push_back({static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(255 - i),
                                      static_cast<std::uint8_t>(i * 11)});
    return recipe;
}

BmpRecipe changed(BmpRecipe recipe, const std::function<void(BmpRecipe&)>& change)
{
    change(recipe);
    return recipe;
}

// 8-bit run-length rows of two runs each, with a move that skips rows, ended by end-of-bitmap.
BmpRecipe runLength8(int width, int height)
{
    BmpRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.bitsPerPixel = 8;
    recipe.compression = 1;
    for (int i = 0; i < 256; ++i)
        recipe.palette.push_back(
            {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(255 - i)});
    for (int y = 0; y < height; ++y) {
        recipe.rawPixels.insert(recipe.rawPixels.end(),
                                {200, static_cast<std::uint8_t>(y), 100, static_cast<std::uint8_t>(255 - y), 0, 0});
        if (y == height / 2)
            recipe.rawPixels.insert(recipe.rawPixels.end(), {0, 2, 5, 3}); // move right 5, down 3
    }
    recipe.rawPixels.insert(recipe.rawPixels.end(), {0, 1});
    return recipe;
}

// Rows of colour-table indices (top row first) as a run-length stream in the file's row order:
// a run for three or more equal indices, absolute stretches between them, an end of line after
// each row, and an end of bitmap unless `endOfBitmap` is false. 4-bit runs hold one index twice.
std::vector<std::uint8_t> runLengthStream(const std::vector<std::vector<std::uint32_t>>& rows, bool fourBit,
                                          bool topDown, bool endOfBitmap = true)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::vector<std::uint32_t>& row = rows[topDown ? i : rows.size() - 1 - i];
        std::size_t x = 0;
        while (x < row.size()) {
            std::size_t run = 1;
            while (x + run < row.size() && run < 255 && row[x + run] == row[x])
                ++run;
            std::size_t literal = 0;
            while (run < 3 && x + literal < row.size() && literal < 255
                   && !(x + literal + 2 < row.size() && row[x + literal] == row[x + literal + 1]
                        && row[x + literal] == row[x + literal + 2]))
                ++literal;
            if (run >= 3 || literal < 3) { // absolute stretches hold at least 3 indices
                const std::size_t count = run >= 3 ? run : 1;
                const auto index = static_cast<std::uint8_t>(row[x]);
                out.insert(out.end(),
                           {static_cast<std::uint8_t>(count),
                            fourBit ? static_cast<std::uint8_t>(index << 4 | index) : index});
                x += count;
                continue;
            }
            out.insert(out.end(), {0, static_cast<std::uint8_t>(literal)});
            std::size_t bytes = 0;
            for (std::size_t k = 0; k < literal; k += fourBit ? 2 : 1, ++bytes) {
                const auto high = static_cast<std::uint8_t>(row[x + k]);
                out.push_back(!fourBit ? high
                                       : static_cast<std::uint8_t>(high << 4 | (k + 1 < literal ? row[x + k + 1] : 0)));
            }
            if (bytes % 2 != 0)
                out.push_back(0);
            x += literal;
        }
        out.insert(out.end(), {0, 0});
    }
    if (endOfBitmap)
        out.insert(out.end(), {0, 1});
    return out;
}

// A photo-like picture of `bits` (8 or 4) per pixel, run-length coded; `change` edits the stream.
BmpRecipe runLengthPhoto(int width, int height, int bits, bool topDown = false,
                         const std::function<void(std::vector<std::uint8_t>&)>& change = {})
{
    BmpRecipe recipe = photoRecipe(width, height, bits);
    recipe.compression = bits == 8 ? 1 : 2;
    recipe.topDown = topDown;
    recipe.rawPixels = runLengthStream(recipe.rows, bits == 4, topDown);
    if (change)
        change(recipe.rawPixels);
    recipe.rows.clear();
    return recipe;
}

// An 8-bit stream without moves rebuilt code by code: `rewrite` appends what stands for each code.
void rewriteCodes(std::vector<std::uint8_t>& stream,
                  const std::function<void(std::span<const std::uint8_t>, std::vector<std::uint8_t>&)>& rewrite)
{
    std::vector<std::uint8_t> out;
    for (std::size_t at = 0; at + 1 < stream.size();) {
        const bool absolute = stream[at] == 0 && stream[at + 1] > 2;
        const std::size_t length = absolute ? 2 + stream[at + 1] + stream[at + 1] % 2 : 2;
        rewrite({stream.data() + at, length}, out);
        at += length;
    }
    stream = std::move(out);
}

// A run-length stream whose rows are first entered by moves: ten written rows, then moves of 255
// rows down, each landing at a column and writing a short run there, across several bands.
std::vector<std::uint8_t> movesOverWholeBands()
{
    std::vector<std::uint8_t> out;
    for (int y = 0; y < 10; ++y)
        out.insert(out.end(), {50, static_cast<std::uint8_t>(y + 1), 0, 0});
    for (int move = 0; move < 2; ++move)
        out.insert(out.end(), {0, 2, 17, 255, 9, 77, 0, 2, 3, 0, 4, 78});
    out.insert(out.end(), {0, 0, 7, 79, 0, 1});
    return out;
}

// Wide enough that one band holds fewer rows than the picture: 2000 24-bit pixels are 6000 bytes
// a row, and a band about 1 MiB, so 700 rows take several bands and end inside one.
constexpr int kWide = 2000;
constexpr int kTall = 700;

struct StreamCase {
    std::string name;
    std::function<std::vector<std::uint8_t>()> file;
};

void PrintTo(const StreamCase& row, std::ostream* out)
{
    *out << row.name;
}

std::function<std::vector<std::uint8_t>()> built(BmpRecipe recipe)
{
    return [recipe] { return test::buildBmp(recipe); };
}

const auto cases = testing::Values(
    StreamCase{"TwentyFourBitBottomUpManyBands", built(photoRecipe(kWide, kTall, 24))},
    StreamCase{"TwentyFourBitTopDownManyBands", built(changed(photoRecipe(kWide, kTall, 24), [](BmpRecipe& r) { r.topDown = true; }))},
    StreamCase{"TwentyFourBitOddWidthPaddedRows", built(photoRecipe(641, 483, 24))},
    StreamCase{"TwentyFourBitCutInsideARowOfAMiddleBand",
               built(changed(photoRecipe(kWide, kTall, 24), [](BmpRecipe& r) { r.truncateTo = 14 + 40 + 6000 * 401 + 1001; }))},
    StreamCase{"TwentyFourBitTopDownCut", built(changed(photoRecipe(kWide, kTall, 24), [](BmpRecipe& r) {
                   r.topDown = true;
                   r.truncateTo = 14 + 40 + 6000 * 250 + 7;
               }))},
    StreamCase{"TwentyFourBitImageSizeShorterThanRows", built(changed(photoRecipe(300, 200, 24), [](BmpRecipe& r) { r.imageSize = 900 * 150; }))},
    StreamCase{"TwentyFourBitPixelsPastAGap", built(changed(photoRecipe(300, 200, 24), [](BmpRecipe& r) { r.pixelOffset = 14 + 40 + 999; }))},
    StreamCase{"TwentyFourBitBytesAfterThePixels", [] {
                   std::vector<std::uint8_t> file = test::buildBmp(photoRecipe(300, 200, 24));
                   file.resize(file.size() + 5000, 0x77);
                   return file;
               }},
    StreamCase{"ThirtyTwoBitWholeManyBands", built(photoRecipe(kWide, kTall, 32))},
    StreamCase{"ThirtyTwoBitCut", built(changed(photoRecipe(kWide, 300, 32), [](BmpRecipe& r) { r.truncateTo = 14 + 40 + 8000 * 123 + 6; }))},
    StreamCase{"ThirtyTwoBitOtherMasks", built(changed(photoRecipe(500, 300, 32), [](BmpRecipe& r) {
                   r.compression = 3;
                   r.masks = std::array<std::uint32_t, 3>{0x0000FF00, 0x00FF0000, 0xFF000000};
               }))},
    StreamCase{"ThirtyTwoBitRedFirst", built(changed(photoRecipe(500, 300, 32), [](BmpRecipe& r) {
                   r.compression = 3;
                   r.masks = std::array<std::uint32_t, 3>{0x000000FF, 0x0000FF00, 0x00FF0000};
               }))},
    // Cut inside a row: its pixels and the rows after it are made, in the stored rows' order.
    StreamCase{"ThirtyTwoBitUnusedFirstCut", built(changed(photoRecipe(500, 300, 32), [](BmpRecipe& r) {
                   r.compression = 3;
                   r.masks = std::array<std::uint32_t, 3>{0xFF000000, 0x00FF0000, 0x0000FF00};
                   r.truncateTo = 14 + 40 + 12 + 500 * 4 * 123 + 6;
               }))},
    StreamCase{"SixteenBitManyBands", built(photoRecipe(kWide, kTall, 16))},
    StreamCase{"EightBitManyBands", built(photoRecipe(kWide, kTall, 8))},
    StreamCase{"EightBitCutLeavesFirstTableEntry", built(changed(photoRecipe(kWide, 400, 8), [](BmpRecipe& r) { r.truncateTo = 14 + 40 + 1024 + 2000 * 77 + 3; }))},
    StreamCase{"FourBitOddWidth", built(photoRecipe(1001, 400, 4))},
    StreamCase{"OneBitOddWidth", built(photoRecipe(1003, 400, 1))},
    StreamCase{"CoreHeaderEightBit", built(changed(photoRecipe(700, 300, 8), [](BmpRecipe& r) { r.headerSize = 12; }))},
    StreamCase{"RunLengthEightBit", built(runLength8(kWide, kTall))},
    StreamCase{"RunLengthEightBitPhotoManyBands", built(runLengthPhoto(kWide, kTall, 8))},
    StreamCase{"RunLengthEightBitTopDown", built(runLengthPhoto(kWide, kTall, 8, true))},
    StreamCase{"RunLengthFourBitPhotoOddWidth", built(runLengthPhoto(1001, kTall, 4))},
    StreamCase{"RunLengthFourBitTopDown", built(runLengthPhoto(1001, 400, 4, true))},
    StreamCase{"RunLengthCutInsideAMiddleBand", built(changed(runLengthPhoto(kWide, kTall, 8), [](BmpRecipe& r) {
                   r.imageSize = static_cast<std::uint32_t>(r.rawPixels.size());
                   r.truncateTo = 14 + 40 + 1024 + r.rawPixels.size() / 2 + 1;
               }))},
    StreamCase{"RunLengthImageSizeEndsTheStreamEarly", built(changed(runLengthPhoto(kWide, kTall, 8), [](BmpRecipe& r) {
                   r.imageSize = static_cast<std::uint32_t>(r.rawPixels.size() / 3 + 1);
               }))},
    StreamCase{"RunLengthNoEndOfBitmap", built(runLengthPhoto(kWide, kTall, 8, false, [](std::vector<std::uint8_t>& s) {
                   s.erase(s.end() - 2, s.end()); // the end-of-bitmap code
               }))},
    StreamCase{"RunLengthEndOfBitmapHalfWay", built(runLengthPhoto(kWide, kTall, 8, false, [](std::vector<std::uint8_t>& s) {
                   s.insert(s.begin() + static_cast<long>(s.size() / 2) - (s.size() / 2) % 2, {0, 1});
               }))},
    StreamCase{"RunLengthRunsPastTheRowEnd", built(runLengthPhoto(kWide, kTall, 8, false, [](std::vector<std::uint8_t>& s) {
                   // Before every end of line, runs and an absolute stretch that lie past the row's end.
                   rewriteCodes(s, [](std::span<const std::uint8_t> code, std::vector<std::uint8_t>& out) {
                       if (code[0] == 0 && code[1] == 0)
                           out.insert(out.end(), {255, 9, 255, 9, 0, 3, 1, 2, 3, 0});
                       out.insert(out.end(), code.begin(), code.end());
                   });
               }))},
    StreamCase{"RunLengthMovesRightWithinRows", built(runLengthPhoto(kWide, kTall, 8, false, [](std::vector<std::uint8_t>& s) {
                   // After the first code of every row, a move 7 pixels right on the same row.
                   bool rowStart = true;
                   rewriteCodes(s, [&rowStart](std::span<const std::uint8_t> code, std::vector<std::uint8_t>& out) {
                       out.insert(out.end(), code.begin(), code.end());
                       if (rowStart)
                           out.insert(out.end(), {0, 2, 7, 0});
                       rowStart = code[0] == 0 && code[1] == 0;
                   });
               }))},
    StreamCase{"RunLengthMovesOverWholeBands", built(changed(runLength8(kWide, kTall), [](BmpRecipe& r) {
                   r.rawPixels = movesOverWholeBands();
               }))},
    StreamCase{"OnePixel", built(photoRecipe(1, 1, 24))},
    StreamCase{"OneRowWide", built(photoRecipe(9000, 1, 24))},
    StreamCase{"OneColumnTall", built(photoRecipe(1, 3000, 24))});

class StreamedTranscoding : public testing::TestWithParam<StreamCase> {
protected:
    void SetUp() override
    {
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
        fs::create_directory("out");
    }
    void TearDown() override { fs::current_path(previous_); }

    test::TempDir dir_;
    fs::path previous_;
};

TEST_P(StreamedTranscoding, GivesTheBytesOfThePictureEncodedWhole)
{
    const std::vector<std::uint8_t> bmp = GetParam().file();
    dir_.writeFile("picture.bmp", bmp);
    BitmapEncoder writer;
    std::vector<std::uint8_t> expected;
    writer.encode(readBmp(bmp), 75, expected);

    Transcoder transcoder;
    PictureHolder holder;
    transcoder.prepare("picture.bmp", std::string("out"), 75, holder).commit();
    EXPECT_EQ(test::readFileBytes("out/picture.jpg"), expected);
    const Bitmap whole = readBmp(bmp);
    EXPECT_EQ(*holder.picture(), (HeldPicture{whole.width(), whole.height(), whole.bitsPerPixel()}));

    // Again with the same transcoder, whose buffers now hold this file's bytes.
    transcoder.prepare("picture.bmp", std::string("out"), 75, holder).commit();
    EXPECT_EQ(test::readFileBytes("out/picture.jpg"), expected);
}

INSTANTIATE_TEST_SUITE_P(Layouts, StreamedTranscoding, cases, testing::PrintToStringParamName());

// Bytes read by this process so far, from the kernel's count; none where the kernel keeps none.
std::optional<std::uint64_t> bytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return std::nullopt;
}

TEST(StreamedTranscodingReads, OnlyTheBytesTheHeaderDeclares)
{
    test::TempDir dir;
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    std::vector<std::uint8_t> file = test::buildBmp(photoRecipe(1, 1, 24));
    file.resize(file.size() + (std::size_t{32} << 20), 0x55); // 32 MiB of other bytes after the pixels
    dir.writeFile("tiny.bmp", file);
    file = {};

    Transcoder transcoder;
    PictureHolder holder;
    const std::optional<std::uint64_t> before = bytesReadSoFar();
    transcoder.prepare("tiny.bmp", std::string("."), 50, holder).commit();
    const std::optional<std::uint64_t> after = bytesReadSoFar();
    fs::current_path(previous);
    if (!before || !after)
        GTEST_SKIP() << "the kernel does not count the bytes read (/proc/self/io)";
    // The headers, the pixel and the reading of /proc/self/io itself; far below the trailing bytes.
    EXPECT_LT(*after - *before, std::uint64_t{64} << 10);
}

// A write that fails in the middle of the file, when the encoder hands over a full block rather
// than its last one, leaves no file behind and the earlier one as it was.
TEST(StreamedTranscodingWrites, AFailedBlockWriteLeavesTheEarlierFile)
{
    test::TempDir dir;
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    fs::create_directory("out");
    const std::vector<std::uint8_t> bmp = test::buildBmp(photoRecipe(kWide, 1200, 24, 9));
    dir.writeFile("big.bmp", bmp);
    const std::vector<std::uint8_t> earlier{'o', 'l', 'd'};
    dir.writeFile("out/big.jpg", earlier);
    BitmapEncoder writer;
    std::vector<std::uint8_t> jpeg;
    writer.encode(readBmp(bmp), 99, jpeg);
    ASSERT_GT(jpeg.size(), 2 * JpegWriter::kOutputBlockSize) << "the picture must take more than one block";

    Transcoder transcoder;
    PictureHolder holder;
    const std::string outcome = test::runWithFileSizeLimit(JpegWriter::kOutputBlockSize + 100, [&] {
        transcoder.prepare("big.bmp", std::string("out"), 99, holder).commit();
    });
    EXPECT_EQ(outcome, "EWriteError: Stream write error");
    EXPECT_EQ(test::readFileBytes("out/big.jpg"), earlier);
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator("out"))
        names.push_back(entry.path().filename().string());
    fs::current_path(previous);
    EXPECT_EQ(names, std::vector<std::string>{"big.jpg"});
}

} // namespace
} // namespace tamblewick
