// The FUSE exFAT mount that tests of case-folding targets stand on: what they rely on of it, and
// that it leaves nothing mounted behind.

#include "support/fuse_exfat_mount.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace tamblewick::test {
namespace {

TEST(FuseExfatMount, FoldsCaseWithAnInodeNumberForEachSpelling)
{
    const TempDir work;
    std::filesystem::path root;
    {
        const FuseExfatMount mount(work.path());
        if (!mount.mounted())
            GTEST_SKIP() << "no FUSE exFAT mount: " << mount.whyNot();
        root = mount.root();
        std::ofstream(root / "a.jpg") << "bytes";
        struct stat lower {};
        struct stat upper {};
        ASSERT_EQ(::lstat((root / "a.jpg").c_str(), &lower), 0);
        ASSERT_EQ(::lstat((root / "A.JPG").c_str(), &upper), 0) << "the mount does not fold case";
        EXPECT_NE(lower.st_ino, upper.st_ino);
        EXPECT_EQ(lower.st_size, upper.st_size);
        EXPECT_EQ(lower.st_mtim.tv_sec, upper.st_mtim.tv_sec);
        EXPECT_EQ(lower.st_mtim.tv_nsec, upper.st_mtim.tv_nsec);
    }
    EXPECT_FALSE(std::filesystem::exists(root)) << "still mounted or left behind";
}

TEST(FuseExfatMount, CommandsEndAtTheirTimeLimit)
{
    const auto started = std::chrono::steady_clock::now();
    const CommandOutcome outcome = runCommand({"sleep", "30"}, std::chrono::seconds(1));
    EXPECT_FALSE(outcome.finished);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    const CommandOutcome missing = runCommand({"no-such-program-here"}, std::chrono::seconds(1));
    EXPECT_FALSE(missing.finished);
    EXPECT_NE(missing.output.find("not installed"), std::string::npos);
}

} // namespace
} // namespace tamblewick::test
