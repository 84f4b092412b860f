// Writing over an earlier file in place on a nearly full btrfs, where an overwrite needs room of
// its own: at every amount of free space from none to 640 KiB, the new file smaller or larger than
// the earlier one, the earlier file stays byte for byte or the new one is complete. One btrfs
// image for the whole program.

#include "support/child_process.h"
#include "support/loop_mount.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kEarlierSize = 321450;
constexpr std::size_t kSmallerSize = 95924;
constexpr std::size_t kLargerSize = 421450;

using test::randomBytes;

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class InPlaceOnBtrfsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Where nobody, who writes over the file, can reach it.
        work_ = new test::ReachableTempDir();
        if (work_->dir())
            mount_ = new test::LoopMount(work_->dir()->path(), 200, {"mkfs.btrfs", "-q", "-f"});
    }

    static void TearDownTestSuite()
    {
        delete mount_;
        delete work_;
        mount_ = nullptr;
        work_ = nullptr;
    }

    void SetUp() override
    {
        if (!work_->dir())
            GTEST_SKIP() << work_->whyNot();
        if (!mount_->mounted())
            GTEST_SKIP() << "no btrfs image: " << mount_->whyNot();
    }

    static unsigned long long freeBytes(const fs::path& folder)
    {
        ::sync();
        struct statvfs room {};
        return ::statvfs(folder.c_str(), &room) == 0 ? static_cast<unsigned long long>(room.f_bavail) * room.f_frsize
                                                     : 0;
    }

    // Fills the file system until about `wanted` bytes are free, as statvfs shows it.
    static void fillUntilFree(const fs::path& folder, unsigned long long wanted)
    {
        for (int part = 0; part < 64; ++part) {
            const unsigned long long now = freeBytes(folder);
            if (now <= wanted + 4096)
                return;
            const fs::path filler = folder / (std::string("filler") + std::to_string(part));
            const int file = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(file, 0);
            // Data in whole blocks, so that it is not stored inline with the metadata.
            const off_t size = static_cast<off_t>((now - wanted) / 4096 * 4096);
            if (::fallocate(file, 0, 0, size) != 0)
                ::fallocate(file, 0, 0, size / 2);
            ::close(file);
        }
    }

    static inline test::ReachableTempDir* work_ = nullptr;
    static inline test::LoopMount* mount_ = nullptr;
};

TEST_F(InPlaceOnBtrfsTest, EveryAmountOfFreeSpaceLeavesTheEarlierFileOrTheNewOne)
{
    const fs::path folder = mount_->root() / "t";
    const std::vector<std::uint8_t> earlierBytes = randomBytes(kEarlierSize, 1);
    for (const std::size_t newSize : {kSmallerSize, kLargerSize}) {
        const std::vector<std::uint8_t> newBytes = randomBytes(newSize, 2);
        for (unsigned long long free = 0; free <= 640 * 1024; free += 32 * 1024) {
            SCOPED_TRACE(std::to_string(newSize) + " bytes over " + std::to_string(kEarlierSize) + " with "
                         + std::to_string(free / 1024) + " KiB free");
            fs::remove_all(folder);
            fs::create_directory(folder);
            fs::permissions(folder,
                            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                | fs::perms::others_read | fs::perms::others_exec);
            const fs::path earlier = folder / "n1.jpg";
            writeBytes(earlier, earlierBytes);
            ASSERT_EQ(::chown(earlier.c_str(), test::nobodyUser, test::nobodyGroup), 0);
            fillUntilFree(folder, free);

            // As nobody the folder takes no new files, so the bytes go over the earlier file.
            const test::ChildEnd end = test::replaceAsNobody(earlier, newBytes, std::chrono::seconds(20));
            ASSERT_TRUE(end.exited && (end.exitCode == 0 || end.exitCode == 1)) << end;
            const std::vector<std::uint8_t> found = test::fileBytes(earlier);
            if (end.exitCode == 0)
                EXPECT_TRUE(found == newBytes) << "written, but " << found.size() << " bytes unlike the new file";
            else
                EXPECT_TRUE(found == earlierBytes)
                    << "refused, but " << found.size() << " bytes unlike the earlier file";
        }
    }
}

// A file with copy-on-write turned off is overwritten where it lies: a smaller new file needs no
// room, and is written with almost none left.
TEST_F(InPlaceOnBtrfsTest, AFileWithoutCopyOnWriteIsWrittenOverWithoutRoom)
{
    const fs::path folder = mount_->root() / "nocow";
    fs::remove_all(mount_->root() / "t");
    fs::remove_all(folder);
    fs::create_directory(folder);
    const fs::path earlier = folder / "n1.jpg";
    {
        const int file = ::open(earlier.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        int flags = 0;
        ASSERT_EQ(::ioctl(file, FS_IOC_GETFLAGS, &flags), 0);
        flags |= FS_NOCOW_FL;
        ASSERT_EQ(::ioctl(file, FS_IOC_SETFLAGS, &flags), 0);
        ::close(file);
    }
    writeBytes(earlier, randomBytes(kEarlierSize, 1));
    ASSERT_EQ(::chown(earlier.c_str(), test::nobodyUser, test::nobodyGroup), 0);
    fillUntilFree(folder, 32 * 1024);
    const std::vector<std::uint8_t> newBytes = randomBytes(kSmallerSize, 2);
    const test::ChildEnd end = test::replaceAsNobody(earlier, newBytes, std::chrono::seconds(20));
    EXPECT_TRUE(end.exited && end.exitCode == 0) << end;
    EXPECT_TRUE(test::fileBytes(earlier) == newBytes);
    fs::remove_all(folder);
}

} // namespace
} // namespace tamblewick
