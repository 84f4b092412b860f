// Writing over the earlier file where its folder forbids new files: a full disk leaves it as it
// was, and nothing but a regular file with one name is written into, without ever blocking.

#include "platform/pending_file.h"

#include "errors/errors.h"
#include "platform/file_stream.h"
#include "support/child_process.h"
#include "support/limited_user_folder.h"
#include "support/run_folders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRefusedAsExpected = 0;
constexpr int kFolderAllowedNewFiles = 10;
constexpr int kWritten = 11;
constexpr int kOtherError = 12;

std::vector<std::uint8_t> bytesOf(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) % 251);
    return bytes;
}

std::vector<std::uint8_t> bytesAt(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool refusesNewFiles(const fs::path& folder)
{
    const fs::path probe = folder / "probe";
    const int file = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (file < 0)
        return true;
    ::close(file);
    ::unlink(probe.c_str());
    return false;
}

// As the limited user, with a short time limit (a FIFO opened for writing would block for ever):
// writes `bytes` to photo.jpg in `folder`, its files limited to `sizeLimit` bytes from the commit
// on. One of the codes above.
int writeAsLimitedUser(const fs::path& folder, const std::vector<std::uint8_t>& bytes, std::string& message,
                       std::optional<rlim_t> sizeLimit = std::nullopt, bool folderMustRefuse = true)
{
    test::ChildProcess child(
        [&] {
            if (folderMustRefuse && !refusesNewFiles(folder))
                return kFolderAllowedNewFiles;
            try {
                PendingFile file((folder / "photo.jpg").string());
                file.write(bytes);
                if (sizeLimit) {
                    // The disk fills up once the new bytes wait complete, as they are put in place.
                    ::signal(SIGXFSZ, SIG_IGN);
                    const rlimit limit{*sizeLimit, *sizeLimit};
                    ::setrlimit(RLIMIT_FSIZE, &limit);
                }
                file.commit();
                return kWritten;
            } catch (const Exception& error) {
                test::reportToParent(error.what());
                return kRefusedAsExpected;
            } catch (...) {
                return kOtherError;
            }
        },
        {.nobody = true});
    message = child.readReport(10s);
    const test::ChildEnd& end = child.wait(2s);
    return end.exited && end.notStarted.empty() ? end.exitCode : -1;
}

class InPlaceTest : public test::LimitedUserFolderTest {
protected:
    // The folder, the writing user's own, now refuses new files.
    void closeFolder(fs::perms perms = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read
                         | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec)
    {
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(folder.c_str(), test::nobodyUser, test::nobodyGroup), 0);
        }
        fs::permissions(folder, perms);
    }

    void TearDown() override
    {
        if (!folder.empty() && fs::exists(folder))
            fs::permissions(folder, fs::perms::all);
    }
};

void giveToNobody(const fs::path& path)
{
    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown(path.c_str(), test::nobodyUser, test::nobodyGroup), 0);
    }
}

TEST_F(InPlaceTest, AFullDiskLeavesTheEarlierFileAsItWas)
{
    const auto earlier = bytesOf(6000, 1);
    test::writeFileBytes(folder / "photo.jpg", earlier);
    giveToNobody(folder / "photo.jpg");
    struct stat before {};
    ASSERT_EQ(::stat((folder / "photo.jpg").c_str(), &before), 0);
    closeFolder();

    std::string message;
    const int code = writeAsLimitedUser(folder, bytesOf(100000, 2), message, 16384);

    ASSERT_NE(code, kFolderAllowedNewFiles) << "the folder did not refuse, so the test shows nothing";
    EXPECT_EQ(code, kRefusedAsExpected);
    EXPECT_EQ(message, "Stream write error");
    EXPECT_EQ(bytesAt(folder / "photo.jpg"), earlier);
    struct stat after {};
    ASSERT_EQ(::stat((folder / "photo.jpg").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    // With room, the same write goes through, longer and shorter than the earlier file alike.
    for (const std::size_t size : {100000u, 300u}) {
        const auto wanted = bytesOf(size, 3);
        EXPECT_EQ(writeAsLimitedUser(folder, wanted, message), kWritten) << message;
        EXPECT_EQ(bytesAt(folder / "photo.jpg"), wanted);
    }
}

// What stands at photo.jpg in a folder that forbids new files; none of it may be written into.
struct NotARegularFile {
    const char* name;
    bool (*make)(const fs::path& path, const fs::path& elsewhere); // false: cannot be made here
};

bool secondName(const fs::path& path, const fs::path& elsewhere)
{
    test::writeFileBytes(elsewhere, bytesOf(500, 4));
    fs::permissions(elsewhere,
                    fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);
    giveToNobody(elsewhere);
    fs::create_hard_link(elsewhere, path);
    return true;
}

bool linkToAWritableFile(const fs::path& path, const fs::path& elsewhere)
{
    secondName(elsewhere.parent_path() / "unused", elsewhere);
    fs::create_symlink(elsewhere, path);
    return true;
}

bool fifo(const fs::path& path, const fs::path&)
{
    if (::mkfifo(path.c_str(), 0666) != 0)
        return false;
    ::chmod(path.c_str(), 0666);
    giveToNobody(path);
    return true;
}

bool nullDevice(const fs::path& path, const fs::path&)
{
    if (::geteuid() != 0 || ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        return false;
    ::chmod(path.c_str(), 0666);
    return true;
}

class NotARegularFileTest : public InPlaceTest, public ::testing::WithParamInterface<NotARegularFile> {};

// In a folder without write permission, and (as root) in a sticky folder holding another user's
// entry, where the run's own file cannot be renamed over it.
TEST_P(NotARegularFileTest, IsRefusedAtOnceAndLeftAsItWas)
{
    const fs::path elsewhere = place.dir()->path() / "other.jpg";
    const bool root = ::geteuid() == 0;
    for (const bool sticky : {false, true}) {
        SCOPED_TRACE(sticky ? "sticky folder" : "folder without write permission");
        if (sticky && !root)
            continue; // a normal user owns whatever it can put there, and may replace it
        fs::permissions(folder, fs::perms::all);
        fs::remove_all(folder);
        fs::remove(elsewhere);
        fs::remove(place.dir()->path() / "unused");
        fs::create_directory(folder);
        if (!GetParam().make(folder / "photo.jpg", elsewhere))
            GTEST_SKIP() << "only the superuser can make it";
        if (sticky) {
            // Root's entry in root's sticky folder, open to all: nobody may make files but not
            // replace it.
            ASSERT_EQ(::lchown((folder / "photo.jpg").c_str(), 0, 0), 0);
            fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
        } else {
            closeFolder();
        }
        const auto elsewhereBefore = bytesAt(elsewhere);
        const auto typeBefore = fs::symlink_status(folder / "photo.jpg").type();

        std::string message;
        const int code = writeAsLimitedUser(folder, bytesOf(2000, 5), message, std::nullopt, !sticky);

        if (!sticky) {
            ASSERT_NE(code, kFolderAllowedNewFiles) << "the folder did not refuse";
        }
        EXPECT_EQ(code, kRefusedAsExpected) << "not refused (or hung, and was stopped after 10 s)";
        EXPECT_EQ(message, "Cannot create file " + (folder / "photo.jpg").string());
        EXPECT_EQ(fs::symlink_status(folder / "photo.jpg").type(), typeBefore);
        EXPECT_EQ(bytesAt(elsewhere), elsewhereBefore);
        std::vector<std::string> hidden;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("."))
                hidden.push_back(entry.path().filename().string());
        EXPECT_TRUE(hidden.empty()) << hidden.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, NotARegularFileTest,
                         ::testing::Values(NotARegularFile{"SecondNameOfAnotherFile", &secondName},
                                           NotARegularFile{"LinkToAWritableFile", &linkToAWritableFile},
                                           NotARegularFile{"Fifo", &fifo}, NotARegularFile{"Device", &nullDevice}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace tamblewick
