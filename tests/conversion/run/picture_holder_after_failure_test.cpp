// What the window's picture holder shows after a run ends at a failing file: a file counts as
// loaded once its whole pixel data has been read without error, so a failure in the header or
// while reading the pixels leaves the previous file's picture, and a failure to create or write
// the JPEG file leaves the failing file's own. The same with one job, two, and in bands.

// The fortified headers define pread inline, and this program brings its own.
#undef _FORTIFY_SOURCE

#include "conversion/run/conversion_engine.h"
#include "conversion/transcoding/picture_holder.h"
#include "errors/errors.h"
#include "platform/current_directory.h"
#include "support/bmp_builder.h"
#include "support/file_size_limit.h"
#include "support/photo_pixels.h"
#include "support/recording_window.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The inode whose reads past its first `kPixelsStart` bytes fail as a failing disk fails them; 0
// for none. Set before the run's threads start.
ino_t failingInode = 0;
constexpr off_t kPixelsStart = 54; // a 40-byte header and no colour table

ssize_t readOrFail(int fd, void* buffer, size_t count, off_t offset)
{
    struct stat status {};
    if (failingInode != 0 && offset >= kPixelsStart && ::fstat(fd, &status) == 0 && status.st_ino == failingInode) {
        errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(::syscall(SYS_pread64, fd, buffer, count, offset));
}

} // namespace

// Every read at an offset in this program passes here, so that a read error can be had on a
// regular file.
extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset)
{
    return readOrFail(fd, buffer, count, offset);
}
extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset)
{
    return readOrFail(fd, buffer, count, offset);
}

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using Bands = ConversionEngine::Options::Bands;

enum class Fault { header, pixelRead, create, write };

struct Case {
    const char* name;
    Fault fault;
    int jobs;
    Bands bands;
    // The error's first words and the picture the holder shows after it.
    const char* error;
    const char* holder;
};

constexpr int kWidth = 64;
constexpr int kHeight = 200;
constexpr const char* kEarlier = "8x6x24"; // a.bmp, which converts
constexpr const char* kFailing = "64x200x24"; // b.bmp, which fails

// Top row first, so that the pixels start right after the header, and large enough for several
// bands and for a JPEG file larger than the earlier file's.
std::vector<std::uint8_t> failingPicture(bool brokenHeader)
{
    test::BmpRecipe recipe;
    recipe.width = kWidth;
    recipe.height = kHeight;
    recipe.topDown = true;
    recipe.rows = test::photoLikeRgbRows(kWidth, kHeight, 7);
    std::vector<std::uint8_t> bytes = test::buildBmp(recipe);
    if (brokenHeader)
        bytes[0] = 'X';
    return bytes;
}

std::string described(const PictureHolder& holder)
{
    const HeldPicture* picture = holder.picture();
    if (picture == nullptr)
        return "nothing";
    return std::to_string(picture->width) + "x" + std::to_string(picture->height) + "x"
        + std::to_string(picture->bitsPerPixel);
}

class HolderAfterFailureTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        fs::create_directories(source_);
        fs::create_directories(target_);
        test::writeSmallBitmap(source_ / "a.bmp");
        test::writeFileBytes(source_ / "b.bmp", failingPicture(GetParam().fault == Fault::header));
        if (GetParam().fault == Fault::create)
            fs::create_directories(target_ / "b.jpg"); // a folder where the file would go
        if (GetParam().fault == Fault::pixelRead)
            failingInode = inodeOf(source_ / "b.bmp");
    }

    void TearDown() override { failingInode = 0; }

    static ino_t inodeOf(const fs::path& path)
    {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    }

    // "<error message> | <what the holder shows>", from a run in a child process whose files may
    // not grow past `fileLimit` bytes.
    std::string runOnce(std::size_t fileLimit)
    {
        const Case& row = GetParam();
        return test::runWithFileSizeLimit(fileLimit, [&] {
            ConversionEngine::Options options;
            options.jobs = row.jobs;
            options.bands = row.bands;
            ConversionEngine engine(std::move(options));
            test::RecordingWindow window;
            window.fileList = {"a.bmp", "b.bmp"};
            std::string error = "none";
            const CurrentDirectoryGuard restore;
            if (!changeCurrentDirectory(source_.string()))
                throw std::runtime_error("cannot enter the source folder");
            try {
                engine.convertListedFiles(window, RunSettings{target_.string(), 50}, 2);
            } catch (...) {
                error = errorMessage(std::current_exception());
            }
            throw std::runtime_error(error + " | " + described(window.pictureHolder()));
        });
    }

    test::TempDir temp_;
    const fs::path source_ = temp_.path() / "in";
    const fs::path target_ = temp_.path() / "out";
};

TEST_P(HolderAfterFailureTest, ShowsThePictureOfTheLastFileWhosePixelsWereRead)
{
    const Case& row = GetParam();
    // Room for a.jpg, not for b.jpg, when writing is to fail.
    const std::size_t fileLimit = row.fault == Fault::write ? 900 : std::size_t{1} << 30;
    const std::string outcome = runOnce(fileLimit);
    const std::string prefix = "other error: ";
    ASSERT_EQ(outcome.rfind(prefix, 0), 0u) << outcome;
    const std::string result = outcome.substr(prefix.size());
    const std::size_t bar = result.find(" | ");
    ASSERT_NE(bar, std::string::npos) << result;
    EXPECT_EQ(result.rfind(row.error, 0), 0u) << result;
    EXPECT_EQ(result.substr(bar + 3), row.holder) << result;
    EXPECT_TRUE(fs::is_regular_file(target_ / "a.jpg")) << "the file before the failure stays";
}

INSTANTIATE_TEST_SUITE_P(
    FaultsAndJobs, HolderAfterFailureTest,
    ::testing::Values(Case{"HeaderOneJob", Fault::header, 1, Bands::Never, "Bitmap image is not valid", kEarlier},
                      Case{"HeaderTwoJobs", Fault::header, 2, Bands::Never, "Bitmap image is not valid", kEarlier},
                      Case{"HeaderInBands", Fault::header, 2, Bands::Always, "Bitmap image is not valid", kEarlier},
                      Case{"PixelReadOneJob", Fault::pixelRead, 1, Bands::Never, "Stream read error", kEarlier},
                      Case{"PixelReadTwoJobs", Fault::pixelRead, 2, Bands::Never, "Stream read error", kEarlier},
                      Case{"PixelReadInBands", Fault::pixelRead, 2, Bands::Always, "Stream read error", kEarlier},
                      Case{"CreateOneJob", Fault::create, 1, Bands::Never, "Cannot create file", kFailing},
                      Case{"CreateTwoJobs", Fault::create, 2, Bands::Never, "Cannot create file", kFailing},
                      Case{"CreateInBands", Fault::create, 2, Bands::Always, "Cannot create file", kFailing},
                      Case{"WriteOneJob", Fault::write, 1, Bands::Never, "Stream write error", kFailing},
                      Case{"WriteTwoJobs", Fault::write, 2, Bands::Never, "Stream write error", kFailing},
                      Case{"WriteInBands", Fault::write, 2, Bands::Always, "Stream write error", kFailing}),
    [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

} // namespace
} // namespace tamblewick
