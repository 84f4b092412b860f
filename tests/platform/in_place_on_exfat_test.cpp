// Writing over an earlier file in place where the file system cannot reserve room without
// writing it (exFAT through FUSE has no fallocate): the earlier file is first grown with zeros,
// so that a full disk refuses the new file while the earlier one is still whole.

#include "support/child_process.h"
#include "support/run_folders.h"
#include "support/shared_exfat_mount.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;

using test::randomBytes;

class InPlaceOnExfatTest : public test::SharedExfatMountTest<> {
protected:
    // Its folders take no new file for anyone but the superuser; its files may be written by all.
    static void SetUpTestSuite()
    {
        if (mountForSuite(8, "dmask=0222,fmask=0000"))
            fs::permissions(mount_->root().parent_path(),
                            fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }

    void SetUp() override
    {
        SharedExfatMountTest::SetUp();
        if (!IsSkipped() && ::geteuid() != 0)
            GTEST_SKIP() << "the earlier file and the filler are made by the superuser, whom the folder lets in";
    }
};

TEST_F(InPlaceOnExfatTest, AFullDiskLeavesTheEarlierFileByteForByte)
{
    const fs::path earlier = mount_->root() / "a.jpg";
    const std::vector<std::uint8_t> earlierBytes = randomBytes(20000, 1);
    {
        std::ofstream out(earlier, std::ios::binary);
        out.write(reinterpret_cast<const char*>(earlierBytes.data()),
                  static_cast<std::streamsize>(earlierBytes.size()));
    }
    // Every cluster taken.
    const fs::path filler = mount_->root() / "filler";
    {
        const int file = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        const std::vector<std::uint8_t> chunk(1 << 16, 0xAB);
        std::size_t unit = chunk.size();
        while (unit > 0) {
            if (::write(file, chunk.data(), unit) != static_cast<ssize_t>(unit))
                unit /= 2;
        }
        ::close(file);
    }
    const std::vector<std::uint8_t> newBytes = randomBytes(400000, 2);
    // As nobody the folder takes no new file: the bytes can only go over the earlier file.
    const test::ChildEnd end = test::replaceAsNobody(earlier, newBytes, std::chrono::seconds(30));
    fs::remove(filler);
    EXPECT_TRUE(end.exited && end.exitCode == 1) << end << ": refused as on a full disk";
    const std::vector<std::uint8_t> found = test::fileBytes(earlier);
    EXPECT_TRUE(found == earlierBytes) << found.size() << " bytes, not the earlier file's " << earlierBytes.size();
}

} // namespace
} // namespace tamblewick
