// The public BMP Suite: every good file decodes to its reference pixels; every questionable or bad
// file decodes to the size, or is refused with the error, that the reader's rules give it, and
// never crashes.

#include "errors/errors.h"
#include "support/bmp_builder.h"
#include "support/shipped_road.h"
#include "whole_picture/bitmap_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

const std::filesystem::path suiteDir = TAMBLEWICK_BMPSUITE_DIR;

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Ppm {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // top row first
};

// A binary PPM (P6) of 8-bit samples.
std::optional<Ppm> readPpm(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    Ppm ppm;
    if (!(in >> magic >> ppm.width >> ppm.height >> maximum) || magic != "P6" || maximum != 255)
        return std::nullopt;
    in.get(); // the one blank after the header
    ppm.rgb.resize(static_cast<std::size_t>(ppm.width) * static_cast<std::size_t>(ppm.height) * 3);
    if (!in.read(reinterpret_cast<char*>(ppm.rgb.data()), static_cast<std::streamsize>(ppm.rgb.size())))
        return std::nullopt;
    return ppm;
}

// A file of the suite and the reference picture (ref/NAME.ppm) that it must decode to.
struct ReferenceCase {
    std::string file; // below the suite's folder, without ".bmp"
    std::string reference; // NAME of ref/NAME.ppm
};

void PrintTo(const ReferenceCase& row, std::ostream* out)
{
    *out << row.file;
}

std::string referenceRowName(const testing::TestParamInfo<ReferenceCase>& info)
{
    std::string name = info.param.file.substr(2);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class MatchingFile : public testing::TestWithParam<ReferenceCase> {};

void expectSamePixels(const test::PixelGrid& got, const test::PixelGrid& want, const char* road)
{
    ASSERT_EQ(got.size(), want.size()) << road;
    ASSERT_EQ(got.front().size(), want.front().size()) << road;
    int wrongPixels = 0;
    for (std::size_t y = 0; y < want.size(); ++y)
        for (std::size_t x = 0; x < want[y].size(); ++x)
            if (got[y][x] != want[y][x] && ++wrongPixels <= 5)
                ADD_FAILURE() << road << ", pixel " << x << "," << y << ": got " << std::hex << got[y][x] << ", want "
                              << want[y][x];
    EXPECT_EQ(wrongPixels, 0) << road;
}

TEST_P(MatchingFile, DecodesToItsReferencePixels)
{
    const auto file = readFile(suiteDir / (GetParam().file + ".bmp"));
    const auto reference = readPpm(suiteDir / "ref" / (GetParam().reference + ".ppm"));
    if (!file || !reference)
        GTEST_SKIP() << "the BMP Suite is not at " << suiteDir << " (set TAMBLEWICK_BMPSUITE_DIR)";

    test::PixelGrid expected;
    for (int y = 0; y < reference->height; ++y) {
        std::vector<std::uint32_t>& row = expected.emplace_back();
        for (int x = 0; x < reference->width; ++x) {
            const std::uint8_t* rgb = reference->rgb.data() + (static_cast<std::size_t>(y) * reference->width + x) * 3;
            row.push_back(static_cast<std::uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]));
        }
    }
    // The programs' band reader, and the whole-picture reader kept as a second opinion.
    expectSamePixels(test::pixelsAsShipped(*file), expected, "band reader");
    expectSamePixels(test::pixelsOf(readBmp(*file)), expected, "whole picture");
}

std::vector<ReferenceCase> goodFiles()
{
    std::vector<ReferenceCase> rows;
    for (const char* name :
         {"pal1",       "pal1bg",   "pal1wb",        "pal4",     "pal4gs",    "pal4rle",      "pal8-0",
          "pal8",       "pal8gs",   "pal8nonsquare", "pal8os2",  "pal8rle",   "pal8topdown",  "pal8v4",
          "pal8v5",     "pal8w124", "pal8w125",      "pal8w126", "rgb16-565", "rgb16-565pal", "rgb16",
          "rgb16bfdef", "rgb24",    "rgb24pal",      "rgb32",    "rgb32bf",   "rgb32bfdef"})
        rows.push_back({std::string("g/") + name, name});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Good, MatchingFile, testing::ValuesIn(goodFiles()), referenceRowName);

// Questionable files that show the picture of a good one. q/pal8offs holds garbage between its
// colour table and its pixels and is read right only because the pixels are taken from the
// header's offset. Left out: q/rgb24prof2, whose colour profile the reference applies and we
// ignore, and q/rgb32-111110, whose 11- and 10-bit channels we cut to their 8 high bits where the
// reference rounds (one step off in some pixels).
INSTANTIATE_TEST_SUITE_P(Questionable, MatchingFile,
                         testing::Values(ReferenceCase{"q/pal8offs", "pal8"}, ReferenceCase{"q/pal8os2-sz", "pal8"},
                                         ReferenceCase{"q/pal8os2-hs", "pal8"}, ReferenceCase{"q/pal8os2sp", "pal8"},
                                         ReferenceCase{"q/pal8os2v2", "pal8"}, ReferenceCase{"q/pal8os2v2-sz", "pal8"},
                                         ReferenceCase{"q/pal8os2v2-40sz", "pal8"},
                                         ReferenceCase{"q/rgb24prof", "rgb24"}, ReferenceCase{"q/rgb24lprof", "rgb24"},
                                         ReferenceCase{"q/rgb32h52", "rgb24"}, ReferenceCase{"q/rgb32-xbgr", "rgb24"},
                                         ReferenceCase{"q/rgb32fakealpha", "rgb24"},
                                         ReferenceCase{"q/rgb16faketrns", "rgb16"}),
                         referenceRowName);

// What the reader makes of a questionable or bad file, worked out from what the suite says the
// file holds and the reader's rules, not from what the reader happens to do today.
enum class Refusal { none, notValid };

struct Doubtful {
    std::string file; // below the suite's folder, without ".bmp"
    Refusal refusal;
    int width = 0; // of the decoded picture, when it is not refused
    int height = 0;
    const char* why; // the rule that decides
    bool topRowsMissing = false; // the file ends inside the pixels of a bottom-up picture
    // For an uncompressed colour-table picture: check each pixel against the index the file holds
    // for it, and whether some of those indices lie past the table.
    enum class Indices { notChecked, allInTheTable, somePastTheTable } indices = Indices::notChecked;
};

void PrintTo(const Doubtful& row, std::ostream* out)
{
    *out << row.file << " (" << row.why << ")";
}

std::string doubtfulRowName(const testing::TestParamInfo<Doubtful>& info)
{
    std::string name = info.param.file;
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

Doubtful decodes(const char* file, int width, int height, const char* why)
{
    return {file, Refusal::none, width, height, why, false, Doubtful::Indices::notChecked};
}

Doubtful notValid(const char* file, const char* why)
{
    return {file, Refusal::notValid, 0, 0, why, false, Doubtful::Indices::notChecked};
}

// The suite's standard picture is 127 by 64.
Doubtful decodesAsUsual(const char* file, const char* why)
{
    return decodes(file, 127, 64, why);
}

std::uint32_t littleEndian32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Every pixel of a bottom-up, uncompressed 1- or 8-bit file with a 40-byte header is its table
// entry, or black where its index lies past the table.
void expectTableColoursOrBlack(const std::vector<std::uint8_t>& file, const test::PixelGrid& pixels,
                               Doubtful::Indices indices)
{
    const std::uint32_t bits = file[28];
    const std::uint32_t entries = littleEndian32(file, 46);
    const std::size_t start = littleEndian32(file, 10);
    const std::size_t width = pixels.front().size();
    const std::size_t stride = (width * bits + 31) / 32 * 4;
    int black = 0;
    int fromTable = 0;
    for (std::size_t y = 0; y < pixels.size(); ++y) {
        const std::size_t stored = start + (pixels.size() - 1 - y) * stride;
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t bit = x * bits;
            const std::uint32_t index = (file[stored + bit / 8] >> (8 - bits - bit % 8)) & ((1U << bits) - 1U);
            const std::size_t entry = 54 + index * 4;
            const std::uint32_t want = index < entries
                ? static_cast<std::uint32_t>(file[entry + 2] << 16 | file[entry + 1] << 8 | file[entry])
                : 0;
            ASSERT_EQ(pixels[y][x], want) << "pixel " << x << "," << y << " of index " << index;
            ++(index < entries ? fromTable : black);
        }
    }
    EXPECT_GT(fromTable, 0);
    if (indices == Doubtful::Indices::somePastTheTable)
        EXPECT_GT(black, 0);
    else
        EXPECT_EQ(black, 0);
}

class DoubtfulFile : public testing::TestWithParam<Doubtful> {};

TEST_P(DoubtfulFile, DecodesOrIsRefusedAsTheReadersRulesSay)
{
    const Doubtful& expected = GetParam();
    const auto file = readFile(suiteDir / (expected.file + ".bmp"));
    if (!file)
        GTEST_SKIP() << "the BMP Suite is not at " << suiteDir << " (set TAMBLEWICK_BMPSUITE_DIR)";

    // A picture small enough is read whole on the programs' road, and by the whole-picture
    // reader too; a larger one has its size and its first and last bands read.
    const bool readWhole = static_cast<long long>(expected.width) * expected.height <= 10'000'000;
    std::pair<int, int> sides;
    test::PixelGrid pixels;
    std::string refusal = "none";
    try {
        sides = test::sidesAsShipped(*file);
        if (readWhole && sides.first > 0) {
            pixels = test::pixelsAsShipped(*file);
            EXPECT_EQ(test::pixelsOf(readBmp(*file)), pixels) << "the whole-picture reader differs";
        }
    } catch (const EInvalidGraphic& error) {
        refusal = std::string("EInvalidGraphic: ") + error.what();
    } catch (const EReadError& error) {
        refusal = std::string("EReadError: ") + error.what();
    } catch (const Exception& error) {
        refusal = std::string("another error: ") + error.what();
    }

    switch (expected.refusal) {
    case Refusal::notValid: EXPECT_EQ(refusal, "EInvalidGraphic: Bitmap image is not valid"); return;
    case Refusal::none: break;
    }
    ASSERT_EQ(refusal, "none");
    EXPECT_EQ(sides.first, expected.width);
    EXPECT_EQ(sides.second, expected.height);
    if (expected.topRowsMissing) {
        // Pixels the file holds no bytes for take the first colour-table entry (blue, green, red
        // at the table's start, right after a 40-byte header).
        ASSERT_TRUE(readWhole);
        const std::uint32_t first = static_cast<std::uint32_t>((*file)[56] << 16 | (*file)[55] << 8 | (*file)[54]);
        EXPECT_EQ(pixels.front(), std::vector<std::uint32_t>(static_cast<std::size_t>(expected.width), first))
            << "the top row";
    }
    if (expected.indices != Doubtful::Indices::notChecked)
        expectTableColoursOrBlack(*file, pixels, expected.indices);
}

INSTANTIATE_TEST_SUITE_P(
    Questionable, DoubtfulFile,
    testing::Values(
        decodesAsUsual("q/pal1huffmsb", "compression 3 (here Huffman) at 1 bit: the rows are used as they are stored"),
        Doubtful{"q/pal1p1", Refusal::none, 127, 64, "one colour used, and the only index used is that colour's", false,
                 Doubtful::Indices::allInTheTable},
        notValid("q/pal2", "2 bits per pixel is no depth the reader knows"),
        notValid("q/pal2color", "2 bits per pixel is no depth the reader knows"),
        decodesAsUsual("q/pal4rlecut", "4-bit run-length; skipped and cut-off pixels take index 0"),
        decodesAsUsual("q/pal4rletrns", "4-bit run-length; pixels skipped by deltas take index 0"),
        decodesAsUsual("q/pal8offs", "gap between table and pixels; the offset inside the file places the pixels"),
        decodesAsUsual("q/pal8os2-hs", "core header; the reserved words are not used"),
        decodesAsUsual("q/pal8os2-sz", "core header; the file size field is not used"),
        decodesAsUsual("q/pal8os2sp", "core header with a short table; the offset shortens the table"),
        notValid("q/pal8os2v2-16", "a 16-byte header: header sizes below 40 other than 12 are refused"),
        decodesAsUsual("q/pal8os2v2-40sz", "a 40-byte header; the file size field is not used"),
        decodesAsUsual("q/pal8os2v2-sz", "a 64-byte header read whole; the file size field is not used"),
        decodesAsUsual("q/pal8os2v2", "a 64-byte header read whole"),
        notValid("q/pal8oversizepal", "300 colours used: more than 256 are refused"),
        decodesAsUsual("q/pal8rlecut", "8-bit run-length; skipped and cut-off pixels take index 0"),
        decodesAsUsual("q/pal8rletrns", "8-bit run-length; pixels skipped by deltas take index 0"),
        decodesAsUsual("q/rgb16-231", "16-bit bit fields, masks after a 40-byte header"),
        decodesAsUsual("q/rgb16-3103", "16-bit bit fields, masks after a 40-byte header"),
        decodesAsUsual("q/rgb16faketrns", "16-bit 5-5-5; the top bit is not used"),
        notValid("q/rgb24jpeg", "compression 4 (embedded JPEG) and 0 bits per pixel"),
        notValid("q/rgb24largepal", "300 colours used: more than 256 are refused, whatever the depth"),
        decodesAsUsual("q/rgb24lprof", "24-bit, 124-byte header; the profile is not used"),
        notValid("q/rgb24png", "compression 5 (embedded PNG) and 0 bits per pixel"),
        decodesAsUsual("q/rgb24prof", "24-bit, 124-byte header; the profile is not used"),
        decodesAsUsual("q/rgb24prof2", "24-bit, 124-byte header; the profile is not used"),
        notValid("q/rgb24rle24", "compression 4 is none of 0 to 3"),
        decodesAsUsual("q/rgb32-111110", "32-bit bit fields, masks after a 40-byte header"),
        decodesAsUsual("q/rgb32-7187", "32-bit bit fields, masks after a 40-byte header"),
        decodesAsUsual("q/rgb32-xbgr", "32-bit bit fields, masks inside a 124-byte header"),
        decodesAsUsual("q/rgb32fakealpha", "32-bit without masks; the fourth byte is ignored"),
        decodesAsUsual("q/rgb32h52", "32-bit bit fields, masks inside a 52-byte header"),
        decodesAsUsual("q/rgba16-1924", "16-bit bit fields inside a 124-byte header; alpha is not used"),
        decodesAsUsual("q/rgba16-4444", "16-bit bit fields inside a 124-byte header; alpha is not used"),
        decodesAsUsual("q/rgba16-5551", "16-bit bit fields inside a 124-byte header; alpha is not used"),
        decodesAsUsual("q/rgba32-1", "32-bit bit fields inside a 124-byte header; alpha is not used"),
        decodesAsUsual("q/rgba32-1010102", "32-bit bit fields inside a 124-byte header; alpha is not used"),
        decodesAsUsual("q/rgba32-2", "32-bit bit fields inside a 124-byte header; alpha is not used"),
        decodesAsUsual("q/rgba32-61754", "32-bit bit fields inside a 124-byte header; alpha is not used"),
        decodesAsUsual("q/rgba32-81284", "32-bit bit fields inside a 124-byte header; alpha is not used"),
        notValid("q/rgba32abf", "compression 6 (alpha bit fields) is none of 0 to 3"),
        decodesAsUsual("q/rgba32h56", "32-bit bit fields inside a 56-byte header"),
        notValid("q/rgba64", "64 bits per pixel is no depth the reader knows")),
    doubtfulRowName);

INSTANTIATE_TEST_SUITE_P(
    Bad, DoubtfulFile,
    testing::Values(
        notValid("b/badbitcount", "30000 bits per pixel is no depth the reader knows"),
        decodesAsUsual("b/badbitssize", "an image size beyond the file: the file's bytes are read, no more"),
        decodesAsUsual("b/baddens1", "the resolution is not used"),
        decodesAsUsual("b/baddens2", "the resolution is not used"),
        decodesAsUsual("b/badfilesize", "the file size field is not used"),
        decodesAsUsual("b/badheadersize", "a 66-byte header is an information header, read whole"),
        notValid("b/badpalettesize", "hundreds of millions of colours used: more than 256 are refused"),
        notValid("b/badplanes", "planes must be 1"),
        decodesAsUsual("b/badrle", "8-bit run-length; what falls outside the picture is dropped"),
        decodesAsUsual("b/badrle4", "4-bit run-length; what falls outside the picture is dropped"),
        decodesAsUsual("b/badrle4bis", "4-bit run-length; what falls outside the picture is dropped"),
        decodesAsUsual("b/badrle4ter", "4-bit run-length; what falls outside the picture is dropped"),
        decodesAsUsual("b/badrlebis", "8-bit run-length; what falls outside the picture is dropped"),
        decodesAsUsual("b/badrleter", "8-bit run-length; what falls outside the picture is dropped"),
        notValid("b/badwidth", "a negative width is refused"),
        Doubtful{"b/pal8badindex", Refusal::none, 127, 64, "indices past the 101-entry table read as black", false,
                 Doubtful::Indices::somePastTheTable},
        // Nothing but the file's bytes is kept; the rows it lacks are the first table entry.
        decodes("b/reallybig", 3'000'000, 2'000'000, "uncompressed: the rows the file lacks are black"),
        decodesAsUsual("b/rgb16-880", "a blue mask of 0 bits: that channel is always 0"),
        decodesAsUsual("b/rletopdown", "a negative height stores rows top first, run-length or not"),
        Doubtful{"b/shortfile", Refusal::none, 127, 64, "the file ends inside the pixels: the top rows are missing",
                 true, Doubtful::Indices::notChecked}),
    doubtfulRowName);

} // namespace
} // namespace tamblewick
