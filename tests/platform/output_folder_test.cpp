// Folders below the target are reached without links: a link planted in the target tree never
// leads a new file, a new folder or a clean-up somewhere else, while the target itself may be a
// link, as the user named it.

#include "platform/output_folder.h"

#include "cli/run_program.h"
#include "errors/errors.h"
#include "platform/pending_file.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;

const std::vector<std::uint8_t> kBytes{'j', 'p', 'e', 'g'};

// Names are relative to `folder` and sorted, because directory iteration has no fixed order; two
// listings of an unchanged tree then compare equal. Contents are not covered.
std::vector<std::string> entriesOf(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

class OutputFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        target = dir_.path() / "T";
        elsewhere = dir_.path() / "E";
        fs::create_directories(target);
        fs::create_directories(elsewhere / "deeper");
        // It bears the name the tests write, so a write through T/sub would replace these bytes
        // without changing the listing of E.
        std::ofstream(elsewhere / "a.jpg") << "not the run's";
        fs::create_directory_symlink(elsewhere, target / "sub");
    }

    void write(const OutputFolder& folder, const std::string& name) const
    {
        PendingFile file(folder, name);
        file.write(kBytes);
        file.commit();
    }
    // As one job of a run writes: through the folder it keeps open for its next files.
    static void writeThrough(LastOpenedFolder& opened, const OutputFolder& folder, const std::string& name)
    {
        PendingFile file(folder, name, opened);
        file.write(kBytes);
        file.commit();
    }

    test::TempDir dir_;
    fs::path target;
    fs::path elsewhere;
};

TEST_F(OutputFolderTest, ALinkBelowTheTargetRefusesEveryFileBelowItAndLeavesWhatItLeadsToAlone)
{
    const auto before = entriesOf(elsewhere);
    // In turn: the link itself, an existing folder behind it, and a missing one that would appear
    // in E as "new" if the link were followed.
    for (const std::string below : {"sub", "sub/deeper", "sub/new"}) {
        SCOPED_TRACE(below);
        std::string failedAt;
        // A result of 0 therefore does not prove that the folders exist; the refusal shows only
        // when the file is written.
        EXPECT_EQ(makeFoldersBelow(OutputFolder(target.string(), below), failedAt), 0) << "a link ends it quietly";
        EXPECT_FALSE(reachableWithoutLinks(OutputFolder(target.string(), below)));
        try {
            write(OutputFolder(target.string(), below), "a.jpg");
            ADD_FAILURE() << "written through the link";
        } catch (const EFCreateError& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot create file " + target.string() + "/" + below + "/a.jpg");
        }
    }
    EXPECT_EQ(entriesOf(elsewhere), before);
    // The listing alone would miss an overwritten a.jpg, so its text is compared too.
    std::ifstream in(elsewhere / "a.jpg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not the run's");
}

TEST_F(OutputFolderTest, TheTargetItselfMayBeALinkAndFoldersBelowItAreMade)
{
    fs::create_directory_symlink(target, dir_.path() / "named");
    const OutputFolder folder((dir_.path() / "named").string(), "new/deeper");
    // Asked before anything is made: "new" and "new/deeper" do not exist yet.
    EXPECT_TRUE(reachableWithoutLinks(folder)) << "missing folders are made, not followed";
    std::string failedAt;
    ASSERT_EQ(makeFoldersBelow(folder, failedAt), 0) << failedAt;
    write(folder, "a.jpg");
    EXPECT_TRUE(fs::is_regular_file(target / "new" / "deeper" / "a.jpg"));
    EXPECT_TRUE(reachableWithoutLinks(folder));
}

// The folders -r makes get the mode any new folder gets: 0777 less the umask, which the run
// started with.
TEST_F(OutputFolderTest, FoldersMadeByARecursiveRunTakeTheUmask)
{
    if (std::string(TAMBLEWICK_CLI).empty())
        GTEST_SKIP() << "tamblewick-cli is not built in this configuration";
    const fs::path source = dir_.path() / "S";
    fs::create_directories(source / "a" / "b");
    test::writeSmallBitmap(source / "a" / "b" / "x.bmp");
    for (const mode_t mask : {mode_t{022}, mode_t{027}}) {
        SCOPED_TRACE(mask);
        const fs::path out = dir_.path() / (std::string("out") + std::to_string(mask));
        fs::create_directory(out);
        // Inherited by the program as a shell's umask would be.
        const mode_t before = ::umask(mask);
        const test::ProgramResult run = test::runProgram(TAMBLEWICK_CLI, {"-r", source.string(), out.string()},
                                                         {dir_.path(), dir_.path(), std::nullopt, false});
        ::umask(before);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        for (const fs::path& folder : {out / "a", out / "a" / "b"}) {
            struct stat status {};
            ASSERT_EQ(::stat(folder.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0777 & ~mask) << folder;
        }
        EXPECT_TRUE(test::looksLikeJpeg(out / "a" / "b" / "x.jpg"));
    }
}

TEST_F(OutputFolderTest, AFileWhereAFolderShouldBeIsNamedWithItsPath)
{
    std::ofstream(target / "plain") << "a file";
    std::string failedAt;
    // The walk ends at the first part that is no folder, so `failedAt` holds T/plain and not
    // T/plain/deeper.
    EXPECT_EQ(makeFoldersBelow(OutputFolder(target.string(), "plain/deeper"), failedAt), ENOTDIR);
    EXPECT_EQ(failedAt, target.string() + "/plain");
}

// One thread's files share the folder it opened last, and each still goes where its own folder
// is: another folder is opened when asked for, a folder that could not be reached is tried again,
// and a link below the target is refused through the shared folder too.
TEST_F(OutputFolderTest, FilesMadeOneAfterAnotherShareTheirFolderAndEachLandsInItsOwn)
{
    const auto elsewhereBefore = entriesOf(elsewhere);
    LastOpenedFolder opened;
    const auto writeThrough = [&](const OutputFolder& folder, const std::string& name) {
        OutputFolderTest::writeThrough(opened, folder, name);
    };
    const OutputFolder top(target.string());
    const OutputFolder later(target.string(), "later");
    EXPECT_EQ(opened.open(top).get(), opened.open(top).get());
    writeThrough(top, "1.jpg");
    EXPECT_THROW(writeThrough(later, "2.jpg"), EFCreateError);
    fs::create_directory(target / "later");
    writeThrough(later, "2.jpg");
    writeThrough(top, "3.jpg");
    EXPECT_THROW(writeThrough(OutputFolder(target.string(), "sub"), "a.jpg"), EFCreateError);
    for (const char* made : {"1.jpg", "3.jpg", "later/2.jpg"})
        EXPECT_EQ(fs::file_size(target / made), kBytes.size()) << made;
    EXPECT_FALSE(fs::exists(target / "2.jpg"));
    EXPECT_FALSE(fs::exists(target / "later" / "1.jpg"));
    EXPECT_EQ(entriesOf(elsewhere), elsewhereBefore);
    std::ifstream kept(elsewhere / "a.jpg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not the run's");
}

// Each file goes where its folder's path leads when it is made, as when every file opened its folder
// again: a folder renamed away gets no more files through the one a job keeps open, one made again
// by that name gets them, and a link put in a folder's place is refused.
TEST_F(OutputFolderTest, AFolderRenamedOrMadeAgainDuringARunIsLookedForAgainByItsPath)
{
    LastOpenedFolder opened;
    const OutputFolder below(target.string(), "real");
    const OutputFolder named((dir_.path() / "named").string());
    fs::create_directory(target / "real");
    fs::create_directory(dir_.path() / "named");
    writeThrough(opened, below, "1.jpg");
    fs::rename(target / "real", target / "gone");
    EXPECT_THROW(writeThrough(opened, below, "2.jpg"), EFCreateError);
    fs::create_directory(target / "real");
    writeThrough(opened, below, "3.jpg");
    fs::rename(target / "real", target / "again");
    fs::create_directory_symlink("again", target / "real");
    EXPECT_THROW(writeThrough(opened, below, "4.jpg"), EFCreateError);

    writeThrough(opened, named, "5.jpg");
    fs::rename(dir_.path() / "named", dir_.path() / "named-gone");
    EXPECT_THROW(writeThrough(opened, named, "6.jpg"), EFCreateError);

    EXPECT_EQ(entriesOf(target / "gone"), std::vector<std::string>{"1.jpg"});
    EXPECT_EQ(entriesOf(target / "again"), std::vector<std::string>{"3.jpg"});
    EXPECT_EQ(entriesOf(dir_.path() / "named-gone"), std::vector<std::string>{"5.jpg"});
}

} // namespace
} // namespace tamblewick
