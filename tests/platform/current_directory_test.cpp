/*
 * Changes the process's current directory and checks it by reading it back, both after moves that
 * succeed and after refused ones, which must leave it where it was. The fixture builds a small
 * tree and refers to it by its resolved path. Since the current directory belongs to the whole
 * process, a guard in the fixture puts it back after each test.
 */
#include "platform/current_directory.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;

class CurrentDirectoryTest : public ::testing::Test {
protected:
    // Declared first, so it saves the directory before anything else is set up and restores it
    // after the other members are gone.
    CurrentDirectoryGuard restoreDirectory;
    test::TempDir temp;
    // currentDirectory is compared as text, so symbolic links in the temporary path have to be
    // resolved first.
    fs::path root = fs::canonical(temp.path());

    void SetUp() override
    {
        fs::create_directories(root / "a" / "b");
        temp.writeFile("file", {});
    }
};

TEST_F(CurrentDirectoryTest, EntersAbsoluteAndRelativeFolders)
{
    ASSERT_TRUE(changeCurrentDirectory(root.string()));
    EXPECT_EQ(currentDirectory(), root.string());

    // Relative texts are taken against the folder current now, exactly as they stand.
    ASSERT_TRUE(changeCurrentDirectory("a/b/"));
    EXPECT_EQ(currentDirectory(), (root / "a" / "b").string());
    ASSERT_TRUE(changeCurrentDirectory("../.."));
    EXPECT_EQ(currentDirectory(), root.string());
}

struct RefusedFolder {
    const char* label;
    std::string text; // relative to the temporary folder
};

class RefusedFolderTest : public CurrentDirectoryTest, public ::testing::WithParamInterface<RefusedFolder> {};

TEST_P(RefusedFolderTest, FailsAndLeavesTheCurrentDirectory)
{
    ASSERT_TRUE(changeCurrentDirectory(root.string()));
    EXPECT_FALSE(changeCurrentDirectory(GetParam().text));
    EXPECT_EQ(currentDirectory(), root.string());
}

INSTANTIATE_TEST_SUITE_P(Texts, RefusedFolderTest,
                         ::testing::Values(RefusedFolder{"missing", "missing"}, RefusedFolder{"a_file", "file"},
                                           RefusedFolder{"missing_below_existing", "a/missing"},
                                           // Cut at the 0 byte the text would name "a", which exists.
                                           RefusedFolder{"zero_byte_inside", std::string("a\0x", 3)},
                                           RefusedFolder{"trailing_blank_kept", "a "}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST_F(CurrentDirectoryTest, GuardRestoresTheDirectoryItFound)
{
    ASSERT_TRUE(changeCurrentDirectory(root.string()));
    {
        // An inner guard, apart from the fixture's, whose end can be observed within the test.
        const CurrentDirectoryGuard guard;
        EXPECT_EQ(guard.saved(), root.string());
        ASSERT_TRUE(changeCurrentDirectory("a"));
    }
    EXPECT_EQ(currentDirectory(), root.string());
}

} // namespace
} // namespace tamblewick
