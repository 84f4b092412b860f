// Files made to cost far more than their size: a few bytes that declare a huge picture, run-length
// data that expand thousands of times, sizes that overflow 32-bit arithmetic. Each goes through
// the single-file transcoding in a child process under an address-space limit: it is refused
// with one of the program's own errors or converted, the child never dies of it, and the next
// file converts as before.

#include "conversion/transcoding/picture_holder.h"
#include "conversion/transcoding/transcoder.h"
#include "errors/errors.h"
#include "support/bmp_builder.h"
#include "support/robustness_child.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using test::BmpRecipe;

enum class Outcome : int {
    converted = 0,
    outOfMemory = 1, // "Out of memory"
    tooLargeForJpeg = 2, // "JPEG error #40"
    notValid = 3, // "Bitmap image is not valid"
    readError = 4, // "Stream read error"
    otherError = 5, // another of the program's errors
    foreignError = 6, // an exception that is none of the program's errors
    nextFileFailed = 7, // the bomb left the transcoding unable to convert a plain file
};

const char* describe(int code)
{
    switch (code) {
    case 0: return "converted";
    case 1: return "Out of memory";
    case 2: return "JPEG error #40";
    case 3: return "Bitmap image is not valid";
    case 4: return "Stream read error";
    case 5: return "another of the program's errors";
    case 6: return "an exception that is none of the program's errors";
    case 7: return "the next file failed";
    default: return "the child died or could not start";
    }
}

Outcome transcodeOutcome(Transcoder& transcoder, PictureHolder& holder, const std::string& name)
{
    try {
        transcoder.prepare(name, std::string("."), 75, holder).commit();
        return Outcome::converted;
    } catch (const EOutOfMemory&) {
        return Outcome::outOfMemory;
    } catch (const EJPEG& error) {
        return error.code() == 40 ? Outcome::tooLargeForJpeg : Outcome::otherError;
    } catch (const EInvalidGraphic& error) {
        return std::string(error.what()) == "Bitmap image is not valid" ? Outcome::notValid : Outcome::otherError;
    } catch (const EReadError&) {
        return Outcome::readError;
    } catch (const Exception&) {
        return Outcome::otherError;
    } catch (...) {
        return Outcome::foreignError;
    }
}

// The child may take 1 GiB of address space: far less than most bombs ask for.
constexpr rlim_t kChildAddressSpace = rlim_t{1} << 30;

struct Bomb {
    const char* label;
    std::function<std::vector<std::uint8_t>()> file;
    std::vector<Outcome> allowed;
};

void PrintTo(const Bomb& bomb, std::ostream* out)
{
    *out << bomb.label;
}

BmpRecipe declared(int bits, std::int32_t width, std::int32_t height, std::vector<std::uint8_t> pixels)
{
    BmpRecipe recipe;
    recipe.bitsPerPixel = static_cast<std::uint16_t>(bits);
    recipe.width = width;
    recipe.height = height;
    recipe.imageSize = 0; // rows times row length, whatever that comes to
    recipe.rawPixels = std::move(pixels);
    if (bits <= 8)
        recipe.palette = {{10, 20, 30}, {200, 100, 50}};
    return recipe;
}

// Every one of `rows` rows gets one pixel and an end of line: 4 bytes a row.
BmpRecipe runLengthEveryRow(std::int32_t width, std::int32_t rows)
{
    std::vector<std::uint8_t> stream;
    stream.reserve(static_cast<std::size_t>(rows) * 4 + 2);
    for (std::int32_t row = 0; row < rows; ++row)
        stream.insert(stream.end(), {1, 1, 0, 0});
    stream.insert(stream.end(), {0, 1});
    BmpRecipe recipe = declared(8, width, rows, std::move(stream));
    recipe.compression = 1;
    return recipe;
}

// Like runLengthEveryRow, but each row's one pixel is at its right end (a move right first).
BmpRecipe runLengthRightEdgeEveryRow(std::int32_t width, std::int32_t rows)
{
    std::vector<std::uint8_t> stream;
    for (std::int32_t row = 0; row < rows; ++row) {
        for (std::int32_t x = 0; x + 255 < width; x += 255)
            stream.insert(stream.end(), {0, 2, 255, 0});
        stream.insert(stream.end(), {1, 1, 0, 0});
    }
    stream.insert(stream.end(), {0, 1});
    BmpRecipe recipe = declared(8, width, rows, std::move(stream));
    recipe.compression = 1;
    return recipe;
}

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// The file of `recipe` with the 32-bit field at `offset` set to `value` afterwards, for fields whose
// value the builder would act on (a header or a gap of 4 gigabytes).
std::vector<std::uint8_t> withField(const BmpRecipe& recipe, std::size_t offset, std::uint32_t value)
{
    std::vector<std::uint8_t> file = test::buildBmp(recipe);
    for (std::size_t i = 0; i < 4; ++i)
        file.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    return file;
}

constexpr std::size_t kPixelOffsetField = 10;
constexpr std::size_t kHeaderSizeField = 14;

class BombTest : public ::testing::TestWithParam<Bomb> {
protected:
    test::TempDir temp;
};

TEST_P(BombTest, IsRefusedOrConvertedWithinTheLimitAndTheNextFileConverts)
{
    if (!test::kAddressSpaceLimitWorks)
        GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
    const std::vector<std::uint8_t> bomb = GetParam().file();
    temp.writeFile("bomb.bmp", bomb);
    test::writeSmallBitmap(temp.path() / "next.bmp");

    const fs::path folder = temp.path();
    const test::ChildEnd end = test::runInChild(
        [&folder] {
            if (::chdir(folder.c_str()) != 0)
                return 100;
            Transcoder transcoder;
            PictureHolder holder;
            const Outcome outcome = transcodeOutcome(transcoder, holder, "bomb.bmp");
            if (transcodeOutcome(transcoder, holder, "next.bmp") != Outcome::converted)
                return static_cast<int>(Outcome::nextFileFailed);
            return static_cast<int>(outcome);
        },
        {.addressSpaceBytes = kChildAddressSpace, .fileSizeBytes = {}});

    ASSERT_TRUE(end.exited) << "the child died of signal " << end.signalNumber;
    bool allowed = false;
    for (const Outcome outcome : GetParam().allowed)
        allowed = allowed || end.exitCode == static_cast<int>(outcome);
    EXPECT_TRUE(allowed) << "a " << bomb.size() << "-byte file ended as: " << describe(end.exitCode);
    EXPECT_TRUE(test::looksLikeJpeg(folder / "next.jpg"));
    // Nothing half-written stays: the picture's JPEG file or nothing at all.
    for (const auto& name : test::entriesInDirectoryOrder(folder))
        EXPECT_TRUE(name == "bomb.bmp" || name == "next.bmp" || name == "next.jpg"
                    || (name == "bomb.jpg" && end.exitCode == static_cast<int>(Outcome::converted)))
            << name;
}

const std::vector<Outcome> kConvertedOrOutOfMemory = {Outcome::converted, Outcome::outOfMemory};

INSTANTIATE_TEST_SUITE_P(
    Bombs, BombTest,
    ::testing::Values(
        // 100 bytes that declare a picture of the JPEG limit's width: the rows not in the file are
        // black. (The full 65500 x 65500 square converts the same way but encodes 4.3 gigapixels,
        // minutes of work: bench/scale_bench.sh times it.)
        Bomb{"DeclaresAWidePictureInAHundredBytes",
             [] { return test::buildBmp(declared(24, 65500, 256, std::vector<std::uint8_t>(46, 0x80))); },
             {Outcome::converted}},
        // 2 kilobytes of run-length data, 4 bytes a row, for 33 million pixels.
        Bomb{"RunLengthExpandsFarBeyondItsSize", [] { return test::buildBmp(runLengthEveryRow(65500, 512)); },
             kConvertedOrOutOfMemory},
        // Rows whose last pixel is written, so that the whole width of each row is decoded.
        Bomb{"RunLengthWritesTheRightEdgeOfEveryRow",
             [] { return test::buildBmp(runLengthRightEdgeEveryRow(65500, 256)); }, kConvertedOrOutOfMemory},
        // Row length times rows far beyond 32 bits; refused for its height, without trying.
        Bomb{"RowBytesTimesRowsOverflow32Bits",
             [] {
                 return test::buildBmp(declared(32, 16, kInt32Max, {1, 2, 3, 4}));
             },
             {Outcome::tooLargeForJpeg}},
        Bomb{"TopDownHeightAtItsLargest",
             [] {
                 BmpRecipe recipe = declared(24, 16, kInt32Max, {1, 2, 3});
                 recipe.topDown = true;
                 return test::buildBmp(recipe);
             },
             {Outcome::tooLargeForJpeg}},
        Bomb{"ImageSizeFieldAtItsLargest",
             [] {
                 BmpRecipe recipe = declared(24, 8, 8, std::vector<std::uint8_t>(30, 0x40));
                 recipe.imageSize = 0xFFFFFFFF;
                 return test::buildBmp(recipe);
             },
             {Outcome::converted}},
        Bomb{"PixelOffsetFarBeyondTheFile",
             [] {
                 return withField(declared(24, 4, 4, std::vector<std::uint8_t>(48, 0x40)), kPixelOffsetField,
                                  0xFFFFFFF0);
             },
             {Outcome::converted}},
        Bomb{"ColoursUsedAtItsLargest",
             [] {
                 BmpRecipe recipe = declared(8, 4, 4, std::vector<std::uint8_t>(16, 1));
                 recipe.coloursUsed = 0xFFFFFFFF;
                 return test::buildBmp(recipe);
             },
             {Outcome::notValid, Outcome::readError}},
        Bomb{"HeaderSizeAtItsLargest",
             [] {
                 return withField(declared(24, 4, 4, std::vector<std::uint8_t>(48, 0x40)), kHeaderSizeField,
                                  0xFFFFFFFF);
             },
             {Outcome::notValid, Outcome::readError}},
        Bomb{"CoreHeaderAtItsLargestSides",
             [] {
                 BmpRecipe recipe = declared(1, 65535, 65535, {0xFF, 0x00});
                 recipe.headerSize = 12;
                 return test::buildBmp(recipe);
             },
             {Outcome::tooLargeForJpeg}},
        Bomb{"HeightOneBeyondTheJpegLimit",
             [] {
                 return test::buildBmp(declared(24, 16, 65501, {1, 2, 3}));
             },
             {Outcome::tooLargeForJpeg}}),
    [](const auto& row) { return std::string(row.param.label); });

// Sides beyond what JPEG can hold are refused with "JPEG error #40" whatever they come to, before
// the encoder takes any memory for the rows: a 60-byte file may declare 671 million columns.
INSTANTIATE_TEST_SUITE_P(SidesBeyondTheJpegLimit, BombTest,
                         ::testing::Values(Bomb{"WidthOfSixHundredMillionColumns",
                                                [] {
                                                    return test::buildBmp(declared(8, 0x28000004, 2, {0, 1, 0, 1}));
                                                },
                                                {Outcome::tooLargeForJpeg}},
                                           Bomb{"WidthAtItsLargest",
                                                [] {
                                                    return test::buildBmp(declared(24, kInt32Max, 1, {1, 2, 3}));
                                                },
                                                {Outcome::tooLargeForJpeg}},
                                           Bomb{"WidthTimesDepthOverflows32Bits",
                                                [] {
                                                    return test::buildBmp(declared(32, 0x08000001, 1, {1, 2, 3, 4}));
                                                },
                                                {Outcome::tooLargeForJpeg}}),
                         [](const auto& row) { return std::string(row.param.label); });

} // namespace
} // namespace tamblewick
