#include "platform/pending_file.h"

#include "errors/errors.h"
#include "platform/file_identity.h"
#include "platform/leftover_temporaries.h"
#include "platform/output_folder.h"
#include "platform/signal_cleanup.h"
#include "platform/temporary_files.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAre;

constexpr uid_t kNobody = test::nobodyUser;
constexpr gid_t kNoGroup = test::nobodyGroup;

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
    test::ChildProcess child(work, {.nobody = true, .workingDirectory = folder});
    const test::ChildEnd& end = child.wait();
    if (end.rightsKept)
        return kCannotDropRights;
    return end.exited && end.notStarted.empty() ? end.exitCode : -1;
}

// Makes a pending file in a child process, tells the parent, and waits to be killed.
class WaitingChild {
public:
    explicit WaitingChild(const std::function<void()>& makeAndWait)
        : child_([&] {
              try {
                  makeAndWait();
              } catch (...) {
                  return 1;
              }
              if (!test::reportToParent("r"))
                  return 1;
              for (;;)
                  ::pause();
          }),
          ready_(child_.readReport(test::kChildLimit, 1) == "r")
    {
    }

    bool ready() const { return ready_; }

    // The wait status, once.
    int kill(int signalNumber)
    {
        if (!child_.running())
            return -1;
        child_.signal(signalNumber);
        return child_.wait().waitStatus;
    }

private:
    test::ChildProcess child_;
    bool ready_ = false;
};

class PendingFileTest : public ::testing::Test {
protected:
    std::string pathOf(const char* name) const { return (dir_.path() / name).string(); }
    test::TempDir dir_;
};

TEST_F(PendingFileTest, AProgramKilledWhileAFileWaitsLeavesNothing)
{
    if (!unnamedFilesWork(dir_.path()))
        GTEST_SKIP() << "this file system has no unnamed files";
    std::optional<PendingFile> file;
    WaitingChild child([&] {
        file.emplace(pathOf("photo.jpg"));
        file->write(kNewBytes);
    });
    ASSERT_TRUE(child.ready());
    EXPECT_TRUE(WIFSIGNALED(child.kill(SIGKILL)));
    EXPECT_THAT(entriesOf(dir_.path()), IsEmpty());
}

// A folder in which this user may write photo.jpg but not make a new file: the complete bytes
// are written over the earlier file, which keeps its identity.
struct ForbiddingFolder {
    const char* name;
    bool needsSuperuser; // to give the earlier file to a user other than the one writing
    mode_t folderMode;
    uid_t earlierFileOwner; // as root only; a normal user owns it itself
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
        ASSERT_EQ(
            ::chown((folder / "photo.jpg").c_str(), row.needsSuperuser ? row.earlierFileOwner : kNobody, kNoGroup), 0);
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

INSTANTIATE_TEST_SUITE_P(Folders, ForbiddingFolderTest,
                         ::testing::Values(ForbiddingFolder{"WithoutWritePermission", false, 0555, 0, &refusesNewFiles},
                                           ForbiddingFolder{"StickyHoldingAnotherUsersFile", true, 01777, 0,
                                                            &refusesRenamingOverTheFile}),
                         [](const auto& row) { return std::string(row.param.name); });

// Tries to write `path`: 0 when it is refused with "Cannot create file PATH", 11 when it is
// written, 12 for another error.
int refusedToCreate(const std::string& path)
{
    try {
        PendingFile file(path);
        file.write(kNewBytes);
        file.commit();
    } catch (const EFCreateError& error) {
        return std::string(error.what()) == "Cannot create file " + path ? 0 : 12;
    }
    return 11;
}

// Makes `folder` (the writing user's) refuse new files and, as that user, tries to write
// photo.jpg there; 0 when it is refused with "Cannot create file photo.jpg", 10 when the folder
// did not refuse a new file, kCannotDropRights, or another code for another outcome.
int refusedInAFolderForbiddingNewFiles(const fs::path& folder)
{
    if (::geteuid() == 0 && ::chown(folder.c_str(), kNobody, kNoGroup) != 0)
        return 13;
    ::chmod(folder.c_str(), 0555);
    const int code = runAsUnprivilegedChild(folder, [] {
        if (!refusesNewFiles())
            return 10;
        return refusedToCreate("photo.jpg");
    });
    ::chmod(folder.c_str(), 0755);
    return code;
}

TEST_F(PendingFileTest, AFolderThatForbidsNewFilesWithoutAnEarlierOneIsRefusedAtOnce)
{
    const fs::path folder = dir_.path() / "folder";
    fs::create_directory(folder);
    const int code = refusedInAFolderForbiddingNewFiles(folder);
    if (code == kCannotDropRights)
        GTEST_SKIP() << "the superuser cannot give up its rights here";
    ASSERT_NE(code, 10) << "the folder did not refuse";
    EXPECT_EQ(code, 0);
    EXPECT_THAT(entriesOf(folder), IsEmpty());
}

// A folder that may be written but not searched: the name's own entry cannot be looked at, so
// nothing is made there and the failure is the one to create the file.
TEST_F(PendingFileTest, AFolderThatCannotBeSearchedIsRefused)
{
    const fs::path folder = dir_.path() / "folder";
    fs::create_directory(folder);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.c_str(), kNobody, kNoGroup), 0);
    }
    ::chmod(folder.c_str(), 0666);
    const int code = runAsUnprivilegedChild(dir_.path(), [] { return refusedToCreate("folder/photo.jpg"); });
    ::chmod(folder.c_str(), 0755);

    if (code == kCannotDropRights)
        GTEST_SKIP() << "the superuser cannot give up its rights here";
    EXPECT_EQ(code, 0);
    EXPECT_THAT(entriesOf(folder), IsEmpty());
}

// ----- Both kinds of temporary file: unnamed, and named where the file system has no unnamed ones

struct TemporaryKind {
    const char* name;
    bool named;
};

bool isHidden(const std::string& name)
{
    return name.starts_with(".");
}

std::vector<std::string> hiddenEntriesOf(const fs::path& folder)
{
    auto names = entriesOf(folder);
    std::erase_if(names, [](const std::string& name) { return !isHidden(name); });
    return names;
}

class BothTemporaryKindsTest : public PendingFileTest, public ::testing::WithParamInterface<TemporaryKind> {
protected:
    void SetUp() override
    {
        if (!GetParam().named && !unnamedFilesWork(dir_.path()))
            GTEST_SKIP() << "this file system has no unnamed files";
        forceNamedTemporaryFiles(GetParam().named);
        forgetListedFolders();
    }
    void TearDown() override { forceNamedTemporaryFiles(false); }

    // What stands beside the final names while files wait: a hidden name each, or nothing.
    std::size_t hiddenWhileWaiting(std::size_t files) const { return GetParam().named ? files : 0; }

    // Two written files waiting: one for the earlier photo.jpg, one for a new name.
    struct TwoWaiting {
        PendingFile replacing;
        PendingFile fresh;
    };
    TwoWaiting twoWaitingFiles() const
    {
        std::ofstream(dir_.path() / "photo.jpg") << "earlier";
        TwoWaiting files{PendingFile(pathOf("photo.jpg")), PendingFile(pathOf("new.jpg"))};
        files.replacing.write(kNewBytes);
        files.fresh.write(kNewBytes);
        return files;
    }
};

TEST_P(BothTemporaryKindsTest, AWaitingFileShowsOnlyAtCommitAndThenHoldsTheBytes)
{
    auto [replacing, fresh] = twoWaitingFiles();
    const auto earlier = identityOf(pathOf("photo.jpg"));
    EXPECT_THAT(hiddenEntriesOf(dir_.path()), SizeIs(hiddenWhileWaiting(2)));
    EXPECT_EQ(textOf(dir_.path() / "photo.jpg"), "earlier");
    EXPECT_FALSE(fs::exists(dir_.path() / "new.jpg"));

    replacing.commit();
    fresh.commit();

    EXPECT_THAT(entriesOf(dir_.path()), ElementsAre("new.jpg", "photo.jpg"));
    EXPECT_EQ(textOf(dir_.path() / "photo.jpg"), bytesAsText(kNewBytes));
    EXPECT_EQ(textOf(dir_.path() / "new.jpg"), bytesAsText(kNewBytes));
    EXPECT_EQ(replacing.committedIdentity(), identityOf(pathOf("photo.jpg")));
    EXPECT_NE(replacing.committedIdentity(), earlier);
    EXPECT_EQ(fresh.committedIdentity(), identityOf(pathOf("new.jpg")));
}

TEST_P(BothTemporaryKindsTest, AFileDroppedUncommittedLeavesTheFolderAsItWas)
{
    twoWaitingFiles();
    EXPECT_THAT(entriesOf(dir_.path()), ElementsAre("photo.jpg"));
    EXPECT_EQ(textOf(dir_.path() / "photo.jpg"), "earlier");
}

// A move takes the bytes along; a file moved over drops its own, hidden name included, while
// its folder is still open.
TEST_P(BothTemporaryKindsTest, AFileMovedOverAnotherCommitsItsBytesAndLeavesNothingOfTheOther)
{
    auto [replacing, fresh] = twoWaitingFiles();
    PendingFile moved(std::move(replacing));
    fresh = std::move(moved);
    EXPECT_THAT(hiddenEntriesOf(dir_.path()), SizeIs(hiddenWhileWaiting(1)));
    EXPECT_THROW(replacing.write(kNewBytes), EWriteError); // NOLINT(bugprone-use-after-move)

    fresh.commit();

    EXPECT_EQ(fresh.path(), pathOf("photo.jpg"));
    EXPECT_THAT(entriesOf(dir_.path()), ElementsAre("photo.jpg"));
    EXPECT_EQ(textOf(dir_.path() / "photo.jpg"), bytesAsText(kNewBytes));
    EXPECT_EQ(fresh.committedIdentity(), identityOf(pathOf("photo.jpg")));
}

TEST_P(BothTemporaryKindsTest, ASignalThatEndsTheProgramRemovesTheFilesInHand)
{
    std::ofstream(dir_.path() / "photo.jpg") << "earlier";
    std::deque<PendingFile> inHand;
    WaitingChild child([&] {
        removeTemporaryFilesOnSignals({SIGINT, SIGTERM, SIGHUP});
        for (const char* name : {"photo.jpg", "a.jpg", "b.jpg"}) {
            inHand.emplace_back(pathOf(name));
            inHand.back().write(kNewBytes);
        }
    });
    ASSERT_TRUE(child.ready());
    EXPECT_THAT(hiddenEntriesOf(dir_.path()), SizeIs(hiddenWhileWaiting(3)));

    const int status = child.kill(SIGTERM);

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_THAT(entriesOf(dir_.path()), ElementsAre("photo.jpg"));
    EXPECT_EQ(textOf(dir_.path() / "photo.jpg"), "earlier");
}

TEST_P(BothTemporaryKindsTest, ACommitOverASymbolicLinkReplacesTheLinkNotItsTarget)
{
    std::ofstream(dir_.path() / "victim") << "the link's target";
    fs::create_directory(dir_.path() / "out");
    fs::create_symlink("../victim", dir_.path() / "out" / "photo.jpg");

    PendingFile file((dir_.path() / "out" / "photo.jpg").string());
    file.write(kNewBytes);
    file.commit();

    EXPECT_FALSE(fs::is_symlink(dir_.path() / "out" / "photo.jpg"));
    EXPECT_EQ(textOf(dir_.path() / "out" / "photo.jpg"), bytesAsText(kNewBytes));
    EXPECT_EQ(textOf(dir_.path() / "victim"), "the link's target");
    EXPECT_THAT(entriesOf(dir_.path() / "out"), ElementsAre("photo.jpg"));
}

// With every entry for a signal handler taken, a file that would need one is refused at once and
// leaves nothing; with one free again it is made as usual.
TEST_P(BothTemporaryKindsTest, AFullTableOfNamesRefusesCleanlyWhatWouldNeedAnEntry)
{
    std::ofstream(dir_.path() / "photo.jpg") << "earlier";
    std::vector<TemporaryFileName> taken;
    for (int i = 0; i < 100000; ++i) {
        auto entry = TemporaryFileName::enter((dir_.path() / (std::string("absent") + std::to_string(i))).string(),
                                              [] { return true; });
        if (!entry)
            break;
        taken.push_back(std::move(entry));
    }
    ASSERT_FALSE(taken.empty());
    ASSERT_LT(taken.size(), 100000u) << "the table never filled";

    // A new file needs an entry only when it is named; replacing needs one for the hidden name.
    const auto newFile = [&] {
        PendingFile file(pathOf("new.jpg"));
        file.write(kNewBytes);
        file.commit();
    };
    const auto replacing = [&] {
        PendingFile file(pathOf("photo.jpg"));
        file.write(kNewBytes);
        file.commit();
    };
    if (GetParam().named) {
        EXPECT_THROW(newFile(), EFCreateError);
    } else {
        newFile();
        fs::remove(dir_.path() / "new.jpg");
    }
    try {
        replacing();
        ADD_FAILURE() << "replaced without an entry for its hidden name";
    } catch (const EFCreateError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create file " + pathOf("photo.jpg"));
    }
    EXPECT_THAT(entriesOf(dir_.path()), ElementsAre("photo.jpg"));
    EXPECT_EQ(textOf(dir_.path() / "photo.jpg"), "earlier");

    taken.pop_back();
    replacing();
    EXPECT_EQ(textOf(dir_.path() / "photo.jpg"), bytesAsText(kNewBytes));
}

INSTANTIATE_TEST_SUITE_P(Kinds, BothTemporaryKindsTest,
                         ::testing::Values(TemporaryKind{"Unnamed", false}, TemporaryKind{"Named", true}),
                         [](const auto& row) { return std::string(row.param.name); });

// Threads that hold the termination signals, as the workers do, make and drop named files all the
// time while another thread takes the signal: whenever it comes, no file outlives it.
// A run's listing of its folder spares the look-up of each new name; a file that takes such a name
// afterwards is still looked at before anything replaces it: a read-only one is refused and
// stays, another is replaced and its mode is kept.
TEST_F(PendingFileTest, AFileThatTakesAFreeNameDuringARunIsLookedAtBeforeItIsReplaced)
{
    if (!unnamedFilesWork(dir_.path()))
        GTEST_SKIP() << "this file system has no unnamed files";
    forgetListedFolders();
    LastOpenedFolder opened;
    const OutputFolder folder(dir_.path().string());
    PendingFile readOnly(folder, "read-only.jpg", opened);
    PendingFile writable(folder, "writable.jpg", opened);
    readOnly.write(kNewBytes);
    writable.write(kNewBytes);
    const fs::path readOnlyPath = dir_.path() / "read-only.jpg";
    const fs::path writablePath = dir_.path() / "writable.jpg";
    std::ofstream(readOnlyPath) << "came meanwhile";
    fs::permissions(readOnlyPath, fs::perms::owner_read);
    std::ofstream(writablePath) << "came meanwhile";
    fs::permissions(writablePath, fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_THROW(readOnly.commit(), EFCreateError);
    writable.commit();
    EXPECT_EQ(textOf(readOnlyPath), "came meanwhile");
    EXPECT_EQ(textOf(writablePath), bytesAsText(kNewBytes));
    EXPECT_EQ(fs::status(writablePath).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_THAT(hiddenEntriesOf(dir_.path()), IsEmpty());
}

TEST_F(PendingFileTest, ASignalWhileOtherThreadsMakeNamedFilesLeavesNone)
{
    for (int round = 0; round < 20; ++round) {
        const fs::path folder = dir_.path() / std::to_string(round);
        fs::create_directory(folder);
        WaitingChild child([&] {
            removeTemporaryFilesOnSignals({SIGINT, SIGTERM, SIGHUP});
            forceNamedTemporaryFiles(true);
            const TerminationSignalsHeld heldInMakers;
            for (int maker = 0; maker < 4; ++maker) {
                std::thread([&folder, maker] {
                    for (int n = 0;; ++n) {
                        try {
                            PendingFile file((folder / (std::to_string(maker) + "-" + std::to_string(n % 3))).string());
                            file.write(kNewBytes);
                        } catch (const EFCreateError&) {
                            // Refused once the program is ending.
                        }
                    }
                }).detach();
            }
        });
        ASSERT_TRUE(child.ready());
        std::this_thread::sleep_for(std::chrono::microseconds(500 * (round % 7 + 1)));
        const int status = child.kill(SIGTERM);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "round " << round;
        EXPECT_THAT(entriesOf(folder), IsEmpty()) << "round " << round;
    }
}

// ----- The in-place fallback never follows a link -----------------------------------------------

TEST_F(PendingFileTest, WritingInPlaceRefusesASymbolicLinkAndLeavesItsTargetAlone)
{
    const fs::path folder = dir_.path() / "folder";
    fs::create_directory(folder);
    std::ofstream(folder / "victim") << "the link's target";
    fs::create_symlink("victim", folder / "photo.jpg");
    ::chmod((folder / "victim").c_str(), 0666);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((folder / "victim").c_str(), kNobody, kNoGroup), 0);
    }

    const int code = refusedInAFolderForbiddingNewFiles(folder);

    if (code == kCannotDropRights)
        GTEST_SKIP() << "the superuser cannot give up its rights here";
    ASSERT_NE(code, 10) << "the folder did not refuse a new file";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fs::is_symlink(folder / "photo.jpg"));
    EXPECT_EQ(fs::read_symlink(folder / "photo.jpg"), "victim");
    EXPECT_EQ(textOf(folder / "victim"), "the link's target");
    EXPECT_THAT(entriesOf(folder), ElementsAre("photo.jpg", "victim"));
}

} // namespace
} // namespace tamblewick
