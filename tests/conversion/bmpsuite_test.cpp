// The public BMP Suite: every good file decodes to its reference pixels; every questionable or bad
// file either decodes or is refused with one of our errors, and never crashes.

#include "conversion/bmp_reader.h"
#include "errors/errors.h"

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
    std::string file;      // below the suite's folder, without ".bmp"
    std::string reference; // NAME of ref/NAME.ppm
};

void PrintTo(const ReferenceCase& row, std::ostream* out) { *out << row.file; }

std::string referenceRowName(const testing::TestParamInfo<ReferenceCase>& info)
{
    std::string name = info.param.file.substr(2);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class MatchingFile : public testing::TestWithParam<ReferenceCase> {};

TEST_P(MatchingFile, DecodesToItsReferencePixels)
{
    const auto file = readFile(suiteDir / (GetParam().file + ".bmp"));
    const auto reference = readPpm(suiteDir / "ref" / (GetParam().reference + ".ppm"));
    if (!file || !reference)
        GTEST_SKIP() << "the BMP Suite is not at " << suiteDir << " (set TAMBLEWICK_BMPSUITE_DIR)";

    const Bitmap bitmap = readBmp(*file);
    ASSERT_EQ(bitmap.width(), reference->width);
    ASSERT_EQ(bitmap.height(), reference->height);
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(bitmap.width()) * 3);
    int wrongPixels = 0;
    for (int y = 0; y < bitmap.height(); ++y) {
        const std::uint8_t* row = bitmap.bgrRow(y, scratch.data());
        for (int x = 0; x < bitmap.width(); ++x) {
            const std::uint8_t* want = reference->rgb.data() + (static_cast<std::size_t>(y) * bitmap.width() + x) * 3;
            const std::uint8_t* got = row + static_cast<std::size_t>(x) * 3;
            if (got[2] != want[0] || got[1] != want[1] || got[0] != want[2]) {
                if (++wrongPixels <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": got rgb " << int(got[2]) << " " << int(got[1]) << " "
                                  << int(got[0]) << ", want " << int(want[0]) << " " << int(want[1]) << " " << int(want[2]);
            }
        }
    }
    EXPECT_EQ(wrongPixels, 0);
}

std::vector<ReferenceCase> goodFiles()
{
    std::vector<ReferenceCase> rows;
    for (const char* name : {"pal1", "pal1bg", "pal1wb", "pal4", "pal4gs", "pal4rle", "pal8-0", "pal8", "pal8gs", "pal8nonsquare",
                             "pal8os2", "pal8rle", "pal8topdown", "pal8v4", "pal8v5", "pal8w124", "pal8w125", "pal8w126",
                             "rgb16-565", "rgb16-565pal", "rgb16", "rgb16bfdef", "rgb24", "rgb24pal", "rgb32", "rgb32bf",
                             "rgb32bfdef"})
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
                                         ReferenceCase{"q/pal8os2v2-40sz", "pal8"}, ReferenceCase{"q/rgb24prof", "rgb24"},
                                         ReferenceCase{"q/rgb24lprof", "rgb24"},
                                         ReferenceCase{"q/rgb32h52", "rgb24"}, ReferenceCase{"q/rgb32-xbgr", "rgb24"},
                                         ReferenceCase{"q/rgb32fakealpha", "rgb24"},
                                         ReferenceCase{"q/rgb16faketrns", "rgb16"}),
                         referenceRowName);

// Reads every row, so that a reader that went out of bounds is caught by the sanitizers. Rows of
// a picture too big to walk in a test are sampled at both ends.
void readAllRows(const Bitmap& bitmap)
{
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(bitmap.width()) * 3);
    const int rows = bitmap.height();
    const int walked = static_cast<long long>(bitmap.width()) * rows > 50'000'000 ? std::min(rows, 16) : rows;
    unsigned sum = 0;
    for (int i = 0; i < walked; ++i) {
        const int y = i % 2 == 0 ? i / 2 : rows - 1 - i / 2;
        const std::uint8_t* row = bitmap.bgrRow(y, scratch.data());
        sum += row[0] + row[static_cast<std::size_t>(bitmap.width()) * 3 - 1];
    }
    EXPECT_GE(sum, 0U);
}

class DoubtfulFile : public testing::TestWithParam<std::string> {};

TEST_P(DoubtfulFile, DecodesOrIsRefusedWithOneOfOurErrors)
{
    const auto file = readFile(suiteDir / (GetParam() + ".bmp"));
    if (!file)
        GTEST_SKIP() << "the BMP Suite is not at " << suiteDir << " (set TAMBLEWICK_BMPSUITE_DIR)";
    try {
        const Bitmap bitmap = readBmp(*file);
        if (!bitmap.empty())
            readAllRows(bitmap);
        RecordProperty("outcome", "decoded");
    } catch (const EReadError& error) {
        RecordProperty("outcome", error.what());
    } catch (const EInvalidGraphic& error) {
        EXPECT_STREQ(error.what(), "Bitmap image is not valid");
        RecordProperty("outcome", error.what());
    } catch (const EOutOfMemory& error) {
        RecordProperty("outcome", error.what());
    }
}

std::string folderRowName(const testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    Questionable, DoubtfulFile,
    testing::Values("q/pal1huffmsb", "q/pal1p1", "q/pal2", "q/pal2color", "q/pal4rlecut", "q/pal4rletrns", "q/pal8offs",
                    "q/pal8os2-hs", "q/pal8os2-sz", "q/pal8os2sp", "q/pal8os2v2-16", "q/pal8os2v2-40sz", "q/pal8os2v2-sz",
                    "q/pal8os2v2", "q/pal8oversizepal", "q/pal8rlecut", "q/pal8rletrns", "q/rgb16-231", "q/rgb16-3103",
                    "q/rgb16faketrns", "q/rgb24jpeg", "q/rgb24largepal", "q/rgb24lprof", "q/rgb24png", "q/rgb24prof",
                    "q/rgb24prof2", "q/rgb24rle24", "q/rgb32-111110", "q/rgb32-7187", "q/rgb32-xbgr", "q/rgb32fakealpha",
                    "q/rgb32h52", "q/rgba16-1924", "q/rgba16-4444", "q/rgba16-5551", "q/rgba32-1", "q/rgba32-1010102",
                    "q/rgba32-2", "q/rgba32-61754", "q/rgba32-81284", "q/rgba32abf", "q/rgba32h56", "q/rgba64"),
    folderRowName);

INSTANTIATE_TEST_SUITE_P(
    Bad, DoubtfulFile,
    testing::Values("b/badbitcount", "b/badbitssize", "b/baddens1", "b/baddens2", "b/badfilesize", "b/badheadersize",
                    "b/badpalettesize", "b/badplanes", "b/badrle", "b/badrle4", "b/badrle4bis", "b/badrle4ter", "b/badrlebis",
                    "b/badrleter", "b/badwidth", "b/pal8badindex", "b/reallybig", "b/rgb16-880", "b/rletopdown", "b/shortfile"),
    folderRowName);

} // namespace
} // namespace tamblewick
