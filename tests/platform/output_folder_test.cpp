// Folders below the target are reached without links: a link planted in the target tree never
// leads a new file, a new folder or a clean-up somewhere else, while the target itself may be a
// link, as the user named it.

#include "platform/output_folder.h"

#include "errors/errors.h"
#include "platform/pending_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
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

// Each test starts with two sibling folders, T as the target and E outside it, with T/sub a link
// to E.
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

    // Creation, writing and commit are all in here, so a refusal at any of the three reaches the
    // caller as an exception.
    void write(const OutputFolder& folder, const std::string& name) const
    {
        PendingFile file(folder, name);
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

TEST_F(OutputFolderTest, AFileWhereAFolderShouldBeIsNamedWithItsPath)
{
    std::ofstream(target / "plain") << "a file";
    std::string failedAt;
    // The walk ends at the first part that is no folder, so `failedAt` holds T/plain and not
    // T/plain/deeper.
    EXPECT_EQ(makeFoldersBelow(OutputFolder(target.string(), "plain/deeper"), failedAt), ENOTDIR);
    EXPECT_EQ(failedAt, target.string() + "/plain");
}

} // namespace
} // namespace tamblewick
