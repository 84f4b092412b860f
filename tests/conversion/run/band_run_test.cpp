// Runs whose pictures are split into bands leave exactly what runs of whole pictures leave: the
// same files, byte for byte, the same errors and the same calls on the window.

#include "conversion/run/conversion_engine.h"
#include "conversion/run/engine_observer.h"
#include "conversion/run/engine_workers.h"
#include "errors/errors.h"
#include "platform/current_directory.h"
#include "support/bmp_builder.h"
#include "support/file_size_limit.h"
#include "support/photo_pixels.h"
#include "support/recording_window.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using Bands = ConversionEngine::Options::Bands;

// Converts the same pictures with bands off and with bands on, and compares the two records member
// by member. convert() fills one record from one engine run: the error that ended it, the reports
// of failed files, the calls on the recording window and the bytes of what the target holds
// afterwards. expectBandsChangeNothing() does this for a folder in both error modes, while other
// tests call convert() on pictures from writePhotoBitmap(). The last test converts nothing and
// asks the engine's shared state for its band height.
struct Outcome {
    std::string error;
    std::vector<std::string> reports;
    std::vector<std::string> calls;
    std::map<std::string, std::vector<std::uint8_t>> files;

    bool operator==(const Outcome&) const = default;
};

// Keeps directory order, so two runs over an unchanged folder list the same files in the same
// order. The size test leaves out a file named just ".bmp".
std::vector<std::string> bitmapsIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const std::string& name : test::entriesInDirectoryOrder(folder))
        if (name.size() > 4 && name.ends_with(".bmp"))
            names.push_back(name);
    return names;
}

// Everything found in the target counts as output, so each call needs a folder of its own. The
// target must be an absolute path: it is created and read from one current directory, while the
// engine runs in another.
Outcome convert(const fs::path& source, const fs::path& target, int jobs, Bands bands, bool keepGoing)
{
    fs::create_directories(target);
    Outcome outcome;
    ConversionEngine::Options options;
    options.jobs = jobs;
    options.bands = bands;
    options.keepGoing = keepGoing;
    test::EngineObserver observer;
    observer.onFailed = [&](const std::string& name, const std::exception_ptr& error) {
        outcome.reports.push_back(name + ": " + errorMessage(error));
    };
    ConversionEngine engine(std::move(options), &observer);
    test::RecordingWindow window;
    window.fileList = bitmapsIn(source);
    {
        // The listed names are bare, so they open only from inside the source folder.
        const CurrentDirectoryGuard restore;
        EXPECT_TRUE(changeCurrentDirectory(source.string()));
        try {
            engine.convertListedFiles(window, RunSettings{target.string(), 75}, window.fileListCount());
        } catch (...) {
            // An error that ends the run is kept as text, so that failing runs can be compared
            // too, along with the files they leave.
            outcome.error = errorMessage(std::current_exception());
        }
    }
    outcome.calls = window.calls;
    // The map sorts by name, so the order in which jobs finish their files makes no difference,
    // but a leftover temporary file does.
    for (const std::string& name : test::entriesInDirectoryOrder(target))
        outcome.files[name] = test::fileBytes(target / name);
    return outcome;
}

void expectBandsChangeNothing(const fs::path& source)
{
    // With no bitmaps both runs would be empty and therefore equal, proving nothing.
    ASSERT_FALSE(bitmapsIn(source).empty()) << source;
    const test::TempDir temp;
    for (const bool keepGoing : {true, false}) {
        const std::string mode = keepGoing ? "keep-going" : "first-error";
        const Outcome whole = convert(source, temp.path() / (mode + "-whole"), 1, Bands::Never, keepGoing);
        // The reference has one job, so with three jobs the reports and window calls must still
        // come in the same order.
        for (const int jobs : {1, 3}) {
            const fs::path target = temp.path() / (mode + "-bands-" + std::to_string(jobs));
            EXPECT_EQ(convert(source, target, jobs, Bands::Always, keepGoing), whole)
                << mode << ", " << jobs << " jobs";
        }
    }
}

const fs::path kSuite = TAMBLEWICK_BMPSUITE_DIR;

// A 24-bit file, top row first, of a photograph-like picture.
void writePhotoBitmap(const fs::path& path, int width, int height, std::uint32_t seed)
{
    test::BmpRecipe header;
    header.width = width;
    header.height = height;
    header.topDown = true;
    // Bitmap rows are padded to a multiple of four bytes: a width of 17 takes 51 bytes and a
    // stride of 52.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    header.imageSize = static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height));
    header.rawPixels = {0};
    std::vector<std::uint8_t> bytes = test::buildBmp(header);
    bytes.pop_back();
    const std::vector<std::uint8_t> pixels = test::photoLikeBgr(width, height, seed);
    for (int y = 0; y < height; ++y) {
        const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(y) * width * 3;
        bytes.insert(bytes.end(), row, row + width * 3);
        // Fills the row up to the stride with zeros, at most three; a width of 512 gives 1536
        // bytes and needs none.
        bytes.resize(bytes.size() + stride - static_cast<std::size_t>(width) * 3);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(BandRun, BmpSuiteGoodFilesAreTheSameWithEveryPictureInBands)
{
    if (!fs::is_directory(kSuite / "g"))
        GTEST_SKIP() << "the BMP Suite is not at " << kSuite << " (set TAMBLEWICK_BMPSUITE_DIR)";
    expectBandsChangeNothing(kSuite / "g");
}

TEST(BandRun, BmpSuiteQuestionableFilesAreTheSameWithEveryPictureInBands)
{
    if (!fs::is_directory(kSuite / "q"))
        GTEST_SKIP() << "the BMP Suite is not at " << kSuite << " (set TAMBLEWICK_BMPSUITE_DIR)";
    expectBandsChangeNothing(kSuite / "q");
}

TEST(BandRun, RegressionFilesAreTheSameWithEveryPictureInBands)
{
    // Unlike the suite tests this one never skips: a folder without bitmaps fails it.
    expectBandsChangeNothing(fs::path(TAMBLEWICK_SOURCE_DIR) / "tests/conversion/regressions");
}

// A folder of one large picture, the case bands are for: two jobs split it of their own accord.
TEST(BandRun, OneLargePictureOnTwoJobsIsTheSameAsOnOne)
{
    const test::TempDir temp;
    const fs::path source = temp.path() / "in";
    fs::create_directories(source);
    writePhotoBitmap(source / "large.bmp", 512, 8200, 4);
    const Outcome whole = convert(source, temp.path() / "whole", 1, Bands::Never, false);
    // Without this, two runs that failed alike would pass the comparison below.
    ASSERT_EQ(whole.files.size(), 1u);
    EXPECT_EQ(convert(source, temp.path() / "two", 2, Bands::WhenIdle, false), whole);
}

// A full disk while the bands are joined fails the file as it fails a picture encoded whole, and
// leaves no file behind.
TEST(BandRun, AWriteErrorWhileJoiningFailsTheFileWithNothingLeft)
{
    const test::TempDir temp;
    const fs::path source = temp.path() / "in";
    fs::create_directories(source);
    writePhotoBitmap(source / "picture.bmp", 600, 700, 9);
    const std::string result = test::runWithFileSizeLimit(4000, [&] {
        // The whole-picture run is under the same limit, so its error is the one the banded runs
        // must repeat.
        const Outcome whole = convert(source, temp.path() / "whole", 1, Bands::Never, false);
        for (const int jobs : {1, 2}) {
            const Outcome banded = convert(source, temp.path() / (std::string("bands") + std::to_string(jobs)), jobs,
                                           Bands::Always, false);
            // An empty error would mean that the limit was never hit.
            if (whole.error.empty() || !banded.files.empty() || !(banded == whole))
                throw std::runtime_error(std::string("with ") + std::to_string(jobs) + " jobs: \"" + banded.error
                                         + "\", whole: \"" + whole.error + "\"");
        }
        // Reached only when both job counts behaved; its name at the start of the result is the
        // sign of success, while a mismatch throws a different type.
        throw EWriteError();
    });
    EXPECT_EQ(result.rfind("EWriteError", 0), 0u) << result;
}

// When a picture is split: only with a worker to spare, only when no whole file waits to start,
// and only when it is large enough to gain; always or never when the run says so.
TEST(BandRun, APictureIsSplitOnlyWhenNoWholeFileWaitsAndItIsLarge)
{
    RunObserver observer;
    const RunSettings settings;
    const auto bandRows = [&](int jobs, Bands bands, std::size_t started, int width, int height) {
        ConversionEngine::Options options;
        options.jobs = jobs;
        options.bands = bands;
        RunFiles files({"a.bmp", "b.bmp"});
        detail::EngineShared shared(options, observer, files, settings, static_cast<std::size_t>(jobs), 2);
        // With two files, 1 leaves b.bmp still to start and 2 leaves none.
        shared.nextToStart = started;
        return shared.help.bandRows(width, height);
    };
    EXPECT_EQ(bandRows(2, Bands::WhenIdle, 1, 8000, 6000), 0) << "b.bmp waits to start";
    EXPECT_EQ(bandRows(2, Bands::WhenIdle, 2, 8000, 6000), 128);
    EXPECT_EQ(bandRows(2, Bands::WhenIdle, 2, 1, 60000), 0) << "narrow: too few pixels to gain";
    EXPECT_EQ(bandRows(2, Bands::WhenIdle, 2, 640, 480), 0) << "too small to gain";
    EXPECT_EQ(bandRows(2, Bands::WhenIdle, 2, 8000, 4 * 128), 128) << "four bands: the fewest worth splitting";
    EXPECT_EQ(bandRows(2, Bands::WhenIdle, 2, 8000, 4 * 128 - 1), 0) << "three bands and a part";
    EXPECT_EQ(bandRows(1, Bands::WhenIdle, 2, 8000, 6000), 0) << "no worker to help";
    // Always passes over the worker and size rules and takes bands of 16 rows instead of 128, so
    // even 17 rows make two bands, of 16 and 1. That is how small pictures get split in the folder
    // tests above.
    EXPECT_EQ(bandRows(1, Bands::Always, 2, 17, 17), 16);
    EXPECT_EQ(bandRows(8, Bands::Never, 2, 8000, 6000), 0);
}

} // namespace
} // namespace tamblewick
