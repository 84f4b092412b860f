/*
 * Checks when an existing output file makes the run skip a bitmap. The table tests laterAt, the
 * time comparison, with plain values. The last test builds real files and links in a temporary
 * folder, gives them fixed times and asks OverwritePolicy::skips about paths below the target.
 */
#include "cli/overwrite_policy.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace tamblewick::cli {
namespace {

// Resolutions are in nanoseconds, so fat is 2 s.
constexpr long long nanosecond = 1;
constexpr long long fat = 2'000'000'000;

struct Comparison {
    const char* label;
    timespec bitmap;
    timespec earlier;
    long long resolution;
    bool later;
};

class LaterAtTest : public ::testing::TestWithParam<Comparison> {};

TEST_P(LaterAtTest, ComparesAtTheCoarserResolution)
{
    const auto& row = GetParam();
    EXPECT_EQ(laterAt(row.bitmap, row.earlier, row.resolution), row.later);
}

// Both times are rounded down to the resolution before they are compared. At 2 s, 102 s and
// 101.999999999 s fall into units 51 and 50, so the first is later though just 1 ns apart.
// Rounding down matters before 1970: -1 s and -2 s both fall into unit -1, while rounding towards
// zero would give 0 and -1 and report a later time.
INSTANTIATE_TEST_SUITE_P(
    Times, LaterAtTest,
    ::testing::Values(Comparison{"one_nanosecond_later", {100, 2}, {100, 1}, nanosecond, true},
                      Comparison{"equal", {100, 1}, {100, 1}, nanosecond, false},
                      Comparison{"earlier", {99, 999'999'999}, {100, 0}, nanosecond, false},
                      // A copy to FAT keeps the time to 2 s: 101.5 s becomes 100 s there.
                      Comparison{"fat_same_two_seconds", {101, 500'000'000}, {100, 0}, fat, false},
                      Comparison{"fat_next_two_seconds", {102, 0}, {101, 999'999'999}, fat, true},
                      Comparison{"fat_before_1970", {-1, 0}, {-2, 0}, fat, false},
                      Comparison{"fat_before_1970_later", {0, 0}, {-1, 0}, fat, true},
                      Comparison{"tenth_of_a_second", {100, 150'000'000}, {100, 120'000'000}, 100'000'000, false}),
    [](const auto& row) { return std::string(row.param.label); });

// Sets access and modification time alike; with followed false, a link gets the time itself and
// its destination keeps its own. A failed ASSERT leaves just this helper, and the calling test
// goes on.
void setTimes(const std::filesystem::path& path, time_t seconds, bool followed = true)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, followed ? 0 : AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The earlier entry as the run reaches it: through no link below the target, and not followed
// itself.
TEST(OverwritePolicyTest, LooksAtTheEarlierEntryWithoutFollowingALink)
{
    namespace fs = std::filesystem;
    const test::TempDir temp;
    const fs::path target = temp.path() / "t";
    const fs::path elsewhere = temp.path() / "elsewhere";
    fs::create_directories(target / "real");
    fs::create_directories(elsewhere);
    std::ofstream(temp.path() / "a.bmp") << "bitmap";
    // Times are set after the content is written, since writing would renew them. The order is
    // link 500,000, bitmap 1,000,000, JPEG files 2,000,000.
    setTimes(temp.path() / "a.bmp", 1'000'000);
    std::ofstream(elsewhere / "a.jpg") << "newer, elsewhere";
    setTimes(elsewhere / "a.jpg", 2'000'000);
    std::ofstream(target / "real" / "a.jpg") << "newer";
    setTimes(target / "real" / "a.jpg", 2'000'000);
    fs::create_directory_symlink(elsewhere, target / "linked");
    fs::create_symlink(elsewhere / "a.jpg", target / "a.jpg"); // older itself than the bitmap
    setTimes(target / "a.jpg", 500'000, false);

    const std::string bitmap = (temp.path() / "a.bmp").string();
    const std::string t = target.string();
    for (const Overwrite overwrite : {Overwrite::Never, Overwrite::IfOlder}) {
        const OverwritePolicy policy(overwrite, temp.path().string(), t);
        // The file in real exists and is newer than the bitmap, so both modes skip. The one behind
        // linked has the same time but counts as absent, like b.jpg, which was never created.
        EXPECT_TRUE(policy.skips(bitmap, t + "/real/a.jpg"));
        EXPECT_FALSE(policy.skips(bitmap, t + "/linked/a.jpg")) << "looked through a link below the target";
        EXPECT_FALSE(policy.skips(bitmap, t + "/real/b.jpg"));
    }
    // For Never it is enough that the link exists. IfOlder compares the link's own 500,000 with
    // the bitmap's 1,000,000 and does not skip; the destination's 2,000,000 would have made it
    // skip.
    EXPECT_TRUE(OverwritePolicy(Overwrite::Never, temp.path().string(), t).skips(bitmap, t + "/a.jpg"));
    EXPECT_FALSE(OverwritePolicy(Overwrite::IfOlder, temp.path().string(), t).skips(bitmap, t + "/a.jpg"))
        << "the link at the name was followed";
}

} // namespace
} // namespace tamblewick::cli
