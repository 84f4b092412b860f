// What a run removes beside the files it writes: only temporary files that its own program left,
// for that very name, when that name is written; never another program's or another user's file,
// a link, a FIFO, or a file whose lock a running program holds.

#include "platform/leftover_temporaries.h"

#include "platform/file_stream.h"
#include "platform/pending_file.h"
#include "support/child_process.h"
#include "support/limited_user_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::SizeIs;

const std::vector<std::uint8_t> kBytes{'j', 'p', 'e', 'g'};

std::vector<std::string> hiddenEntriesOf(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("."))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void commitIn(const fs::path& folder, const std::string& name)
{
    forgetListedFolders();
    PendingFile file((folder / name).string());
    file.write(kBytes);
    file.commit();
}

// A child that makes a named temporary file for `name` in `folder` and is then killed outright,
// leaving it behind as a power cut would. Returns the hidden names it left.
std::vector<std::string> leftByAKilledRun(const fs::path& folder, const std::string& name)
{
    test::ChildProcess child([&] {
        forceNamedTemporaryFiles(true);
        PendingFile file((folder / name).string());
        file.write(kBytes);
        ::kill(::getpid(), SIGKILL);
        return 1;
    });
    child.wait();
    return hiddenEntriesOf(folder);
}

class LeftoverTest : public test::LimitedUserFolderTest {
protected:
    void SetUp() override
    {
        LimitedUserFolderTest::SetUp();
        if (!IsSkipped())
            fs::permissions(folder, fs::perms::all);
    }
};

TEST_F(LeftoverTest, AKilledRunsFileIsMarkedAndGoesWhenItsNameIsWrittenAgain)
{
    const auto left = leftByAKilledRun(folder, "photo.jpg");
    ASSERT_THAT(left, SizeIs(1));
    EXPECT_THAT(left.front(), ::testing::MatchesRegex("\\.photo\\.jpg\\.tw-[A-Za-z0-9]{6}"));

    {
        forgetListedFolders();
        PendingFile dropped((folder / "photo.jpg").string());
    }
    commitIn(folder, "other.jpg");
    EXPECT_EQ(hiddenEntriesOf(folder), left) << "neither a file dropped unwritten nor another name";

    commitIn(folder, "photo.jpg");
    EXPECT_THAT(hiddenEntriesOf(folder), IsEmpty());
}

TEST_F(LeftoverTest, ANameTooLongToHoldTheOutputNameIsNeverTakenForALeftover)
{
    const std::string name = std::string(246, 'n') + ".jpg";
    const auto left = leftByAKilledRun(folder, name);
    ASSERT_THAT(left, SizeIs(1));
    ASSERT_LE(left.front().size(), 255u);

    commitIn(folder, name);

    EXPECT_EQ(hiddenEntriesOf(folder), left);
    EXPECT_TRUE(fs::exists(folder / name));
}

// Entries beside photo.jpg that look like this program's temporary files in one way or another
// but are not surely its own; committing photo.jpg must leave every one of them.
struct Stranger {
    const char* label;
    const char* name;
    bool (*make)(const fs::path& path); // false when it cannot be made here
};

bool plainFile(const fs::path& path)
{
    std::ofstream(path) << "someone's";
    return fs::exists(path);
}

bool linkToAFile(const fs::path& path)
{
    plainFile(path.parent_path() / "target");
    fs::create_symlink("target", path);
    return true;
}

bool fileWithASecondName(const fs::path& path)
{
    plainFile(path);
    fs::create_hard_link(path, path.parent_path() / "second name");
    return true;
}

bool fifo(const fs::path& path)
{
    return ::mkfifo(path.c_str(), 0666) == 0;
}

// Owned by another user than the one committing: as root, nobody's file; as nobody (the child
// below), root's.
bool anotherUsersFile(const fs::path& path)
{
    if (::geteuid() != 0)
        return false;
    plainFile(path);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    return true;
}

class StrangerTest : public LeftoverTest, public ::testing::WithParamInterface<Stranger> {};

TEST_P(StrangerTest, StaysWhenTheNameIsWritten)
{
    const fs::path stranger = folder / GetParam().name;
    if (!GetParam().make(stranger))
        GTEST_SKIP() << "only the superuser can make it";

    // As whoever runs the tests, and as root also as nobody, who then does not own root's file.
    const bool root = ::geteuid() == 0;
    if (root && GetParam().make == &anotherUsersFile) {
        ASSERT_EQ(::chown(stranger.c_str(), test::nobodyUser, test::nobodyGroup), 0);
    }
    ::alarm(10); // a FIFO opened for its lock would hang here
    commitIn(folder, "photo.jpg");
    ::alarm(0);
    EXPECT_TRUE(fs::exists(fs::symlink_status(stranger))) << "as " << ::geteuid();

    if (!root)
        return;
    if (GetParam().make == &anotherUsersFile) {
        ASSERT_EQ(::chown(stranger.c_str(), 0, 0), 0);
    }
    fs::remove(folder / "photo.jpg"); // root's, which nobody may not replace
    const auto code = test::runWithoutSuperuserRights([&] {
        ::alarm(10);
        commitIn(folder, "photo.jpg");
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fs::exists(fs::symlink_status(stranger))) << "as nobody";
}

INSTANTIATE_TEST_SUITE_P(Entries, StrangerTest,
                         ::testing::Values(Stranger{"UsersBackup", ".photo.jpg.backup", &plainFile},
                                           Stranger{"EditorsSwapFile", ".photo.jpg.swp123", &plainFile},
                                           Stranger{"OldUnmarkedForm", ".photo.jpg.abcdef", &plainFile},
                                           Stranger{"MarkWithTooShortASuffix", ".photo.jpg.tw-abc12", &plainFile},
                                           Stranger{"NotHidden", "photo.jpg.tw-abcdef", &plainFile},
                                           Stranger{"ForALongerName", ".photo.jpg.old.tw-abcdef", &plainFile},
                                           // The marked shape with something else in the mark's place.
                                           Stranger{"DatedCopy", ".photo.jpg.old202401", &plainFile},
                                           Stranger{"OtherMark", ".photo.jpg-tw-abcdef", &plainFile},
                                           Stranger{"MarkInCapitals", ".photo.jpg.TW-abcdef", &plainFile},
                                           Stranger{"Link", ".photo.jpg.tw-linked", &linkToAFile},
                                           Stranger{"SecondName", ".photo.jpg.tw-second", &fileWithASecondName},
                                           Stranger{"Fifo", ".photo.jpg.tw-fifo01", &fifo},
                                           Stranger{"AnotherUsersFile", ".photo.jpg.tw-other1", &anotherUsersFile}),
                         [](const auto& row) { return std::string(row.param.label); });

// A run still making its file for the same name holds its lock: the file stays until that run is
// gone, and goes with the next commit after.
TEST_F(LeftoverTest, AFileARunningProgramHoldsStaysUntilItIsGone)
{
    test::ChildProcess running([&] {
        forceNamedTemporaryFiles(true);
        PendingFile file((folder / "photo.jpg").string());
        file.write(kBytes);
        if (test::reportToParent("r"))
            ::pause();
        return 1;
    });
    ASSERT_EQ(running.readReport(test::kChildLimit, 1), "r") << running.wait();
    const auto held = hiddenEntriesOf(folder);
    ASSERT_THAT(held, SizeIs(1));

    commitIn(folder, "photo.jpg");
    EXPECT_EQ(hiddenEntriesOf(folder), held);

    running.kill();
    commitIn(folder, "photo.jpg");
    EXPECT_THAT(hiddenEntriesOf(folder), IsEmpty());
}

// Only the lock keeps a leftover: being open or mapped in another program does not.
TEST_F(LeftoverTest, ALeftoverMerelyOpenElsewhereStillGoes)
{
    const auto left = leftByAKilledRun(folder, "photo.jpg");
    ASSERT_THAT(left, SizeIs(1));
    const FileDescriptor open(::open((folder / left.front()).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(open.valid());

    commitIn(folder, "photo.jpg");

    EXPECT_THAT(hiddenEntriesOf(folder), IsEmpty());
}

// Another tool writing its own temporary file beside an output, as rsync does, is not disturbed.
TEST_F(LeftoverTest, AnotherProgramsTemporaryFileInUseIsLeftAlone)
{
    const fs::path theirs = folder / ".photo.jpg.yewVxa";
    std::ofstream writer(theirs);
    writer << "half of what another program writes";
    writer.flush();

    commitIn(folder, "photo.jpg");

    writer << ", and the rest" << std::flush;
    ASSERT_TRUE(fs::exists(theirs));
    writer.close();
    std::ifstream in(theirs);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "half of what another program writes, and the rest");
}

} // namespace
} // namespace tamblewick
