// Runs into exFAT through FUSE. -u after -p: the driver keeps whole seconds, so the outputs' times
// are the bitmaps' cut to the second, and a second run with -u leaves every file alone; a bitmap
// changed since is still converted again. A name whose temporary file must be cut: exFAT takes
// only valid UTF-8, so the cut must fall between characters.

#include "support/run_folders.h"
#include "support/shared_exfat_mount.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;

// Five small pictures; a run that takes this long hangs.
constexpr std::chrono::seconds kRunLimit{30};
constexpr int kCount = 5;

// "p3.bmp", "p3.jpg"; appended, since GCC 12 at -O3 mistakes a sum with a literal first for an
// overlapping copy.
std::string pictureName(int index, const char* ending)
{
    std::string name = "p";
    name += std::to_string(index);
    name += ending;
    return name;
}

// One mount for both cases, emptied before each.
class UpdateOnFuseExfat : public test::SharedExfatMountTest<> {
protected:
    void SetUp() override
    {
        SharedExfatMountTest::SetUp();
        if (IsSkipped())
            return;
        for (const auto& entry : fs::directory_iterator(mount_->root()))
            fs::remove(entry.path());
        fs::create_directories(source);
        for (int i = 0; i < kCount; ++i)
            test::writeSmallBitmap(source / pictureName(i, ".bmp"), static_cast<std::uint32_t>(i + 1));
    }

    test::CommandOutcome convert(const std::string& option) const
    {
        return test::runCommand({TAMBLEWICK_CLI, option, "-v", source.string(), mount_->root().string()}, kRunLimit);
    }

    std::vector<fs::file_time_type> outputTimes() const
    {
        std::vector<fs::file_time_type> times;
        for (int i = 0; i < kCount; ++i)
            times.push_back(fs::last_write_time(mount_->root() / pictureName(i, ".jpg")));
        return times;
    }

    const test::TempDir sources;
    const fs::path source = sources.path() / "in";
};

TEST_F(UpdateOnFuseExfat, AfterPreservedTimesSkipsEveryFile)
{
    const test::CommandOutcome first = convert("-p");
    ASSERT_TRUE(first.finished) << first.output;
    ASSERT_EQ(first.exitStatus, 0) << first.output;
    const auto written = outputTimes();

    const test::CommandOutcome again = convert("-u");

    ASSERT_TRUE(again.finished) << again.output;
    EXPECT_EQ(again.exitStatus, 0) << again.output;
    EXPECT_NE(again.output.find("0 files written, 5 skipped, 0 failed"), std::string::npos) << again.output;
    EXPECT_EQ(outputTimes(), written) << "no output rewritten";
}

TEST_F(UpdateOnFuseExfat, StillConvertsABitmapChangedSince)
{
    const test::CommandOutcome first = convert("-p");
    ASSERT_EQ(first.exitStatus, 0) << first.output;
    const fs::path changed = source / "p2.bmp";
    fs::last_write_time(changed, fs::last_write_time(changed) + std::chrono::seconds(5));

    const test::CommandOutcome again = convert("-u");

    EXPECT_EQ(again.exitStatus, 0) << again.output;
    EXPECT_NE(again.output.find("p2.bmp -> "), std::string::npos) << again.output;
    EXPECT_NE(again.output.find("1 file written, 4 skipped, 0 failed"), std::string::npos) << again.output;
}

class LongNameOnFuseExfat : public test::SharedExfatMountTest<> {};

TEST_F(LongNameOnFuseExfat, IsCutBetweenCharactersForItsTemporaryFile)
{
    const test::TempDir sources;
    const fs::path source = sources.path() / "in";
    fs::create_directories(source);
    // 249 bytes: its temporary name must be cut, and 240 bytes would fall inside an "é".
    std::string stem = "a";
    for (int i = 0; i < 122; ++i)
        stem += "\xc3\xa9";
    test::writeSmallBitmap(source / (stem + ".bmp"));

    const test::CommandOutcome run =
        test::runCommand({TAMBLEWICK_CLI, source.string(), mount_->root().string()}, kRunLimit);

    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(test::looksLikeJpeg(mount_->root() / (stem + ".jpg")));
    for (const auto& entry : fs::directory_iterator(mount_->root()))
        EXPECT_EQ(entry.path().filename(), stem + ".jpg") << "left behind";
}

} // namespace
} // namespace tamblewick
