// -p holds or fails: a file that cannot be given its bitmap's times is that file's failure, and a
// file system that changes the times when the file is named (FAT through fusefat) is given them
// again.

#include "cli/cli_folders.h"
#include "support/fuse_exfat_mount.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tamblewick::test {
namespace {

namespace fs = std::filesystem;

// Sets the times of `path` to a moment that FAT keeps exactly (even seconds).
void setOldTimes(const fs::path& path)
{
    const timespec times[2] = {{1577880000, 0}, {1577880000, 0}}; // 2020-01-01 12:00 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

time_t modifiedAt(const fs::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mtim.tv_sec : -1;
}

class PreservedTimesTest : public CliReachableFolderTest {};

// In a sticky folder, another user's file is written over in place; its times cannot be set by
// this user, so -p fails the file before a byte of it changes, and -k goes on with the next.
TEST_F(PreservedTimesTest, AnotherUsersFileInAStickyFolderFailsBeforeItIsWritten)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's file needs the superuser";
    fs::create_directories(root / "in");
    fs::create_directories(root / "out");
    writeSmallBitmap(root / "in" / "a.bmp", 1);
    writeSmallBitmap(root / "in" / "b.bmp", 2);
    fs::permissions(root / "in", fs::perms::all);
    fs::permissions(root / "in" / "a.bmp", fs::perms::all);
    fs::permissions(root / "in" / "b.bmp", fs::perms::all);
    ASSERT_EQ(::chmod((root / "out").c_str(), 01777), 0);
    const fs::path earlier = root / "out" / "a.jpg";
    std::ofstream(earlier) << "root's earlier file";
    ASSERT_EQ(::chmod(earlier.c_str(), 0666), 0);

    const ProgramResult result = run({"-pk", "in", "out"});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(result.err,
              "tamblewick-cli: a.bmp: Cannot set the times of " + earlier.string() + ": Operation not permitted.\n");
    EXPECT_EQ(readWhole(earlier), "root's earlier file");
    EXPECT_TRUE(looksLikeJpeg(root / "out" / "b.jpg"));
}

// fusefat's rename gives the file the current time, after the times were set.
TEST_F(PreservedTimesTest, FatThroughFuseKeepsTheBitmapsTimes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the FAT image is mounted through a loop-free FUSE mount by the superuser only here";
    for (const char* tool : {"mkfs.vfat", "fusefat", "fusermount"})
        if (!findProgram(tool))
            GTEST_SKIP() << tool << " is not installed (packages dosfstools, fusefat, fuse3)";
    if (::access("/dev/fuse", F_OK) != 0)
        GTEST_SKIP() << "there is no /dev/fuse";
    const TempDir work;
    const fs::path image = work.path() / "fat.img";
    const fs::path mount = work.path() / "mount";
    fs::create_directory(mount);
    const CommandOutcome made = runCommand({"mkfs.vfat", "-C", image.string(), "8192"}, std::chrono::seconds(20));
    ASSERT_TRUE(made.finished && made.exitStatus == 0) << made.output;
    const CommandOutcome mounted =
        runCommand({"fusefat", "-o", "rw+", image.string(), mount.string()}, std::chrono::seconds(20));
    ASSERT_TRUE(mounted.finished && mounted.exitStatus == 0) << mounted.output;
    struct Unmount {
        fs::path at;
        ~Unmount() { runCommand({"fusermount", "-u", "-z", at.string()}, std::chrono::seconds(20)); }
    } unmount{mount};

    const fs::path in = work.path() / "in";
    fs::create_directory(in);
    for (int i = 0; i < 3; ++i) {
        writeSmallBitmap(in / (std::string("p") + std::to_string(i) + ".bmp"), static_cast<std::uint32_t>(i + 1));
        setOldTimes(in / (std::string("p") + std::to_string(i) + ".bmp"));
    }
    // Over earlier files too, which go through a rename on every file system.
    for (const bool over : {false, true}) {
        SCOPED_TRACE(over ? "over earlier files" : "new files");
        const ProgramResult result = runProgram(TAMBLEWICK_CLI, {"-p", in.string(), mount.string()},
                                                {work.path(), logs.path(), std::nullopt, false});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(modifiedAt(mount / (std::string("p") + std::to_string(i) + ".jpg")), 1577880000) << i;
    }
}

} // namespace
} // namespace tamblewick::test
