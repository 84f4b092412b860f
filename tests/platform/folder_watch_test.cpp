// The folder watch: which files it hands on and when, in the test's own process. Every wait has a
// limit of its own (nextFinished's), so that a fault shows as a failure, not a hang.

#include "platform/folder_watch.h"

#include "platform/mount_table.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

constexpr auto kLimit = 5000ms; // for what must come
// Longer than the 200ms settleTime that start() sets, so an empty answer does not merely mean that
// a file is still settling.
constexpr auto kQuiet = 300ms; // for what must not

class FolderWatchTest : public ::testing::Test {
protected:
    FolderWatch start(bool recursive = false)
    {
        FolderWatch::Settings settings;
        settings.recursive = recursive;
        settings.settleTime = 200ms;
        // The callback holds `this`, so the watch must not outlive the fixture; the tests keep it
        // as a local.
        return FolderWatch(temp.path().string(), settings,
                           [this](const std::string& text) { notices.push_back(text); });
    }

    // Everything handed on until nothing more comes for kQuiet.
    static std::vector<std::string> collect(FolderWatch& watch, std::chrono::milliseconds first = kLimit)
    {
        // Only the first wait may be long. Answers [a], [b], [] come back as a, b: order and
        // repeats are kept, so a file handed on twice fails the matchers.
        std::vector<std::string> all = watch.nextFinished(first);
        for (std::vector<std::string> more; !(more = watch.nextFinished(kQuiet)).empty();)
            all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    test::TempDir temp;
    // Outside the watched folder, for moves into and out of it. Both have to be on one file
    // system, since fs::rename cannot cross to another.
    test::TempDir elsewhere;
    std::vector<std::string> notices;
};

TEST_F(FolderWatchTest, FirstListingLeavesOutAFileStillOpenForWritingAndHandsItOnAfterItsClose)
{
    test::writeSmallBitmap(temp.path() / "done.bmp");
    const int writer = ::open((temp.path() / "busy.bmp").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "BM", 2), 2);
    // The temporary stream closes at the end of the statement, so notes.txt is finished before the
    // watch starts and no open writer explains its absence.
    std::ofstream(temp.path() / "notes.txt") << "not a bitmap";

    FolderWatch watch = start();
    EXPECT_THAT(watch.finishedFiles(), ElementsAre("done.bmp"));
    EXPECT_THAT(watch.nextFinished(kQuiet), IsEmpty()) << "still open for writing";
    ::close(writer);
    EXPECT_THAT(collect(watch), ElementsAre("busy.bmp"));
    EXPECT_THAT(notices, IsEmpty());
}

TEST_F(FolderWatchTest, AFileIsHandedOnOnceWhetherWrittenInPlaceOrMovedIn)
{
    FolderWatch watch = start();
    EXPECT_THAT(watch.finishedFiles(), IsEmpty());
    {
        std::ofstream piecewise(temp.path() / "written.bmp", std::ios::binary);
        // Each flush passes its 10 bytes on at once: five separate writes, 50 bytes, and one
        // hand-on expected after the block's end closes the stream.
        for (int piece = 0; piece < 5; ++piece)
            piecewise.write("0123456789", 10).flush();
    }
    // Written complete before the rename, so the watched folder sees a name appear but no write or
    // close of its own.
    test::writeSmallBitmap(elsewhere.path() / "moved.bmp");
    fs::rename(elsewhere.path() / "moved.bmp", temp.path() / "moved.bmp");
    // rsync's way: a hidden temporary name, then the real one.
    test::writeSmallBitmap(temp.path() / ".synced.bmp.Xy12Ab");
    fs::rename(temp.path() / ".synced.bmp.Xy12Ab", temp.path() / "synced.bmp");
    std::ofstream(temp.path() / "ignored.jpg") << "x";

    // ElementsAre checks order and count as well: the names come in the order the files were
    // finished, once each, without the hidden temporary name or the .jpg.
    EXPECT_THAT(collect(watch), ElementsAre("written.bmp", "moved.bmp", "synced.bmp"));
}

TEST_F(FolderWatchTest, ARewriteIsHandedOnAgainButAWriterThatChangedNothingIsNot)
{
    test::writeSmallBitmap(temp.path() / "a.bmp", 1);
    FolderWatch watch = start();
    ASSERT_THAT(watch.finishedFiles(), ElementsAre("a.bmp"));

    // Opened for writing and closed unchanged: the kernel reports a close after writing.
    ::close(::open((temp.path() / "a.bmp").c_str(), O_WRONLY | O_CLOEXEC));
    EXPECT_THAT(watch.nextFinished(kQuiet), IsEmpty());

    test::writeSmallBitmap(temp.path() / "a.bmp", 2);
    EXPECT_THAT(collect(watch), ElementsAre("a.bmp"));
}

TEST_F(FolderWatchTest, RecursiveWatchTakesUpFoldersMadeOrMovedInLaterAndLeavesOutTheTarget)
{
    fs::create_directories(temp.path() / "out");
    struct stat target {};
    ASSERT_EQ(::stat((temp.path() / "out").c_str(), &target), 0);
    FolderWatch::Settings settings;
    settings.recursive = true;
    settings.settleTime = 200ms;
    // Given by device and inode number, not by path, so the folder has to exist before the
    // settings are filled.
    settings.leaveOut = FolderIdentity{target.st_dev, target.st_ino};
    FolderWatch watch(temp.path().string(), settings, [this](const std::string& text) { notices.push_back(text); });
    EXPECT_THAT(watch.finishedFiles(), IsEmpty());

    // Both levels and the bitmap are made without a pause, so the inner folder may already hold
    // its file when the watch learns of the outer one.
    fs::create_directories(temp.path() / "new" / "deeper");
    test::writeSmallBitmap(temp.path() / "new" / "deeper" / "n.bmp");
    fs::create_directories(elsewhere.path() / "batch");
    test::writeSmallBitmap(elsewhere.path() / "batch" / "m.bmp");
    // One rename brings in the folder with m.bmp already inside; the file itself is not written or
    // renamed under temp.
    fs::rename(elsewhere.path() / "batch", temp.path() / "batch");
    test::writeSmallBitmap(temp.path() / "out" / "not-watched.bmp");

    // Names are relative to the watched folder. The order of the two is left open, but a third,
    // such as out/not-watched.bmp, would fail the match.
    EXPECT_THAT(collect(watch), UnorderedElementsAre("new/deeper/n.bmp", "batch/m.bmp"));

    // A folder removed and made again at once is watched again.
    fs::remove_all(temp.path() / "new");
    fs::create_directories(temp.path() / "new");
    test::writeSmallBitmap(temp.path() / "new" / "again.bmp");
    EXPECT_THAT(collect(watch), UnorderedElementsAre("new/again.bmp"));

    // A folder moved away is forgotten; moved back, it is new again.
    fs::rename(temp.path() / "batch", elsewhere.path() / "gone");
    // The folder keeps its inode through the rename, so a watch still tied to it would report this
    // file under the old batch path.
    test::writeSmallBitmap(elsewhere.path() / "gone" / "later.bmp");
    EXPECT_THAT(watch.nextFinished(kQuiet), IsEmpty());
    EXPECT_THAT(notices, IsEmpty());
}

TEST_F(FolderWatchTest, WithoutRecursionSubfoldersAreNotWatched)
{
    FolderWatch watch = start(false);
    watch.finishedFiles();
    fs::create_directories(temp.path() / "sub");
    test::writeSmallBitmap(temp.path() / "sub" / "s.bmp");
    EXPECT_THAT(watch.nextFinished(kQuiet), IsEmpty());
    EXPECT_EQ(watch.watchedFolders(), 1u);
}

TEST_F(FolderWatchTest, TheFolderItselfGoneEndsTheWatch)
{
    const fs::path root = temp.path() / "root";
    fs::create_directories(root);
    FolderWatch watch(root.string(), {}, [](const std::string&) {});
    watch.finishedFiles();
    fs::rename(root, elsewhere.path() / "away");
    // The end has to be told by an exception: an empty answer would look like a quiet folder.
    EXPECT_THROW(watch.nextFinished(kLimit), EFolderGone);
    EXPECT_THROW(FolderWatch((temp.path() / "missing").string(), {}, [](const std::string&) {}), EFolderGone);
}

TEST(WriterCheck, ALeaseTellsWhetherAnyoneStillWrites)
{
    test::TempDir temp;
    test::writeSmallBitmap(temp.path() / "a.bmp");
    const int folder = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(writerCheck(folder, "a.bmp"), WriterCheck::NoWriter);
    // Linux grants a read lease only while no descriptor has the file open for writing. One in the
    // same process counts, so the test can be its own writer.
    const int writer = ::open((temp.path() / "a.bmp").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(writerCheck(folder, "a.bmp"), WriterCheck::Writing);
    ::close(writer);
    const int reader = ::open((temp.path() / "a.bmp").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(writerCheck(folder, "a.bmp"), WriterCheck::NoWriter) << "a reader is no writer";
    ::close(reader);
    // A file that cannot be examined gets a third answer, kept apart from NoWriter, so that it
    // does not pass for a finished one.
    EXPECT_EQ(writerCheck(folder, "missing.bmp"), WriterCheck::Unknown);
    ::close(folder);
}

struct MountCase {
    // A line in the form of /proc/self/mountinfo; the file system type is the word after the lone
    // dash, such as nfs4 in the first case.
    const char* line;
    bool fromElsewhere;
};

class WrittenFromElsewhere : public ::testing::TestWithParam<MountCase> {};

TEST_P(WrittenFromElsewhere, ByTheMountsType)
{
    const auto mount = parseMountInfoLine(GetParam().line);
    ASSERT_TRUE(mount);
    EXPECT_EQ(writtenFromElsewhere(*mount), GetParam().fromElsewhere) << GetParam().line;
}

// FUSE types stand on both sides: fuse.sshfs and fuse.rclone count as written from elsewhere,
// fuse.exfat-fuse and fuseblk do not, so the fuse prefix alone cannot decide.
INSTANTIATE_TEST_SUITE_P(Types, WrittenFromElsewhere,
                         ::testing::Values(MountCase{"36 25 0:32 / /mnt/n rw - nfs4 server:/export rw", true},
                                           MountCase{"36 25 0:32 / /mnt/n rw - nfs server:/export rw", true},
                                           MountCase{"36 25 0:33 / /mnt/s rw - cifs //host/share rw", true},
                                           MountCase{"36 25 0:33 / /mnt/s rw - smb3 //host/share rw", true},
                                           MountCase{"36 25 0:34 / /mnt/h rw - fuse.sshfs user@host:/ rw", true},
                                           MountCase{"36 25 0:34 / /mnt/r rw - fuse.rclone remote: rw", true},
                                           MountCase{"36 25 8:1 / / rw - ext4 /dev/sda1 rw", false},
                                           MountCase{"36 25 0:35 / /tmp rw - tmpfs tmpfs rw", false},
                                           MountCase{"36 25 0:36 / /mnt/x rw - fuseblk /dev/sdb1 rw", false},
                                           MountCase{"36 25 0:36 / /mnt/e rw - fuse.exfat-fuse /dev/sdb1 rw", false}));

} // namespace
} // namespace tamblewick
