#include "platform/pending_file.h"

#include "errors/errors.h"
#include "platform/file_identity.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

const std::vector<std::uint8_t> kNewBytes{'n', 'e', 'w', ' ', 'j', 'p', 'e', 'g', ' ', 'b', 'y', 't', 'e', 's'};

std::vector<std::string> entriesOf(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string textOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string bytesAsText(const std::vector<std::uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// Whether this file system can make files without a name in `folder`.
bool unnamedFilesWork(const fs::path& folder)
{
    const int file = ::open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (file < 0)
        return false;
    ::close(file);
    return true;
}

// Runs `work` in a child process; as root the child first gives up its rights to nobody, inside
// `folder`, so that permission bits bind it. Returns the child's exit code, or -1.
constexpr int kCannotDropRights = 99;

int runAsUnprivilegedChild(const fs::path& folder, const std::function<int()>& work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(98);
        if (::geteuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0 || ::geteuid() == 0))
            ::_exit(kCannotDropRights);
        int code = 97;
        try {
            code = work();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class PendingFileTest : public ::testing::Test {
protected:
    std::string pathOf(const char* name) const { return (dir_.path() / name).string(); }
    test::TempDir dir_;
};

TEST_F(PendingFileTest, AWaitingFileHasNoNameAndTheCommittedOneIsTheFileAtThePath)
{
    if (!unnamedFilesWork(dir_.path()))
        GTEST_SKIP() << "this file system has no unnamed files; a hidden name stands in";
    std::ofstream(dir_.path() / "photo.jpg") << "earlier";
    const auto earlier = identityOf(pathOf("photo.jpg"));

    PendingFile replacing(pathOf("photo.jpg"));
    PendingFile fresh(pathOf("new.jpg"));
    replacing.write(kNewBytes);
    fresh.write(kNewBytes);
    EXPECT_THAT(entriesOf(dir_.path()), ElementsAre("photo.jpg"));
    EXPECT_EQ(textOf(dir_.path() / "photo.jpg"), "earlier");

    replacing.commit();
    fresh.commit();

    EXPECT_THAT(entriesOf(dir_.path()), ElementsAre("new.jpg", "photo.jpg"));
    EXPECT_EQ(textOf(dir_.path() / "photo.jpg"), bytesAsText(kNewBytes));
    EXPECT_EQ(textOf(dir_.path() / "new.jpg"), bytesAsText(kNewBytes));
    EXPECT_EQ(replacing.committedIdentity(), identityOf(pathOf("photo.jpg")));
    EXPECT_NE(replacing.committedIdentity(), earlier);
    EXPECT_EQ(fresh.committedIdentity(), identityOf(pathOf("new.jpg")));
}

TEST_F(PendingFileTest, AProgramKilledWhileAFileWaitsLeavesNothing)
{
    if (!unnamedFilesWork(dir_.path()))
        GTEST_SKIP() << "this file system has no unnamed files";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        PendingFile file(pathOf("photo.jpg"));
        file.write(kNewBytes);
        const char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_THAT(entriesOf(dir_.path()), IsEmpty());
}

// A folder in which this user may write photo.jpg but not make a new file: the complete bytes
// are written over the earlier file, which keeps its identity.
struct ForbiddingFolder {
    const char* name;
    bool needsSuperuser;       // to give the earlier file to a user other than the one writing
    mode_t folderMode;
    uid_t earlierFileOwner;    // as root only; a normal user owns it itself
    // Done as the writing user: true when the folder really refuses what a temporary file needs.
    bool (*refuses)();
};

bool refusesNewFiles()
{
    const int file = ::open("probe", O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (file >= 0) {
        ::close(file);
        ::unlink("probe");
        return false;
    }
    return errno == EACCES;
}

bool refusesRenamingOverTheFile()
{
    const int file = ::open("probe", O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (file < 0)
        return false;
    ::close(file);
    const bool refused = ::rename("probe", "photo.jpg") != 0 && (errno == EPERM || errno == EACCES);
    ::unlink("probe");
    return refused;
}

class ForbiddingFolderTest : public PendingFileTest, public ::testing::WithParamInterface<ForbiddingFolder> {};

TEST_P(ForbiddingFolderTest, WritesOverTheEarlierFile)
{
    const ForbiddingFolder& row = GetParam();
    const bool root = ::geteuid() == 0;
    if (row.needsSuperuser && !root)
        GTEST_SKIP() << "only the superuser can give a file to another user";
    const fs::path folder = dir_.path() / "folder";
    fs::create_directory(folder);
    std::ofstream(folder / "photo.jpg") << "an earlier, longer file than the new one";
    ::chmod((folder / "photo.jpg").c_str(), 0666);
    if (root) {
        // The writing user (nobody) gets the folder unless the row gives it to another user.
        ASSERT_EQ(::chown(folder.c_str(), row.needsSuperuser ? 0 : kNobody, kNoGroup), 0);
        ASSERT_EQ(::chown((folder / "photo.jpg").c_str(), row.needsSuperuser ? row.earlierFileOwner : kNobody,
                          kNoGroup),
                  0);
    }
    ::chmod(folder.c_str(), row.folderMode);
    const auto before = identityOf((folder / "photo.jpg").string());

    const int code = runAsUnprivilegedChild(folder, [&] {
        if (!row.refuses())
            return 10;
        PendingFile file("photo.jpg");
        file.write(kNewBytes);
        file.commit();
        return file.committedIdentity() == identityOf("photo.jpg") ? 0 : 11;
    });
    ::chmod(folder.c_str(), 0755);

    if (code == kCannotDropRights)
        GTEST_SKIP() << "the superuser cannot give up its rights here";
    ASSERT_NE(code, 10) << "the folder did not refuse, so the test shows nothing";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(textOf(folder / "photo.jpg"), bytesAsText(kNewBytes));
    EXPECT_EQ(identityOf((folder / "photo.jpg").string()), before) << "written over, not replaced";
    EXPECT_THAT(entriesOf(folder), ElementsAre("photo.jpg"));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ForbiddingFolderTest,
    ::testing::Values(ForbiddingFolder{"WithoutWritePermission", false, 0555, 0, &refusesNewFiles},
                      ForbiddingFolder{"StickyHoldingAnotherUsersFile", true, 01777, 0, &refusesRenamingOverTheFile}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PendingFileTest, AFolderThatForbidsNewFilesWithoutAnEarlierOneIsRefusedAtOnce)
{
    const fs::path folder = dir_.path() / "folder";
    fs::create_directory(folder);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.c_str(), kNobody, kNoGroup), 0);
    }
    ::chmod(folder.c_str(), 0555);
    const int code = runAsUnprivilegedChild(folder, [] {
        if (!refusesNewFiles())
            return 10;
        try {
            PendingFile file("photo.jpg");
        } catch (const EFCreateError& error) {
            return std::string(error.what()) == "Cannot create file photo.jpg" ? 0 : 12;
        }
        return 11;
    });
    ::chmod(folder.c_str(), 0755);
    if (code == kCannotDropRights)
        GTEST_SKIP() << "the superuser cannot give up its rights here";
    ASSERT_NE(code, 10) << "the folder did not refuse";
    EXPECT_EQ(code, 0);
    EXPECT_THAT(entriesOf(folder), IsEmpty());
}

} // namespace
} // namespace tamblewick
