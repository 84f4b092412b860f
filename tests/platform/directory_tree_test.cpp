/*
 * Lists a small tree with listTree and checks which paths come back, in what order, and that a
 * folder given by identity is left out. The fixture mixes plain files, folders whose names match
 * the pattern, and links to files and folders. Listing happens from inside the tree, so the paths
 * are relative to its top.
 */
#include "platform/current_directory.h"
#include "platform/directory_tree.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAreArray;

std::vector<std::string> pathsOf(const std::vector<TreeEntry>& entries)
{
    std::vector<std::string> paths;
    for (const auto& entry : entries)
        paths.push_back(entry.path);
    return paths;
}

class DirectoryTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name :
             {"a.bmp", "B.BMP", "notes.txt", "sub/c.bmp", "sub/deep/d.bmp", "x.bmp/e.bmp", "out/old.bmp"}) {
            fs::create_directories((temp.path() / name).parent_path());
            std::ofstream(temp.path() / name) << name;
        }
        fs::create_directory_symlink("sub", temp.path() / "link.bmp");
        // Leads back to the top of the tree, so a walk that followed folder links would go round
        // in circles.
        fs::create_directory_symlink("..", temp.path() / "sub" / "up");
        std::ofstream(temp.path() / "sub" / "c.bmp.target") << "";
        fs::create_symlink("c.bmp.target", temp.path() / "sub" / "file-link.bmp");
    }

    std::vector<TreeEntry> list(const FolderIdentity* leaveOut = nullptr) const
    {
        // Puts the caller's directory back on return, after the listing has been made.
        const CurrentDirectoryGuard restore;
        EXPECT_TRUE(changeCurrentDirectory(temp.path().string()));
        return listTree("*.bmp", leaveOut);
    }

    test::TempDir temp;
};

TEST_F(DirectoryTreeTest, ListsEachFolderBeforeItsSubfoldersWithoutFollowingFolderLinks)
{
    const auto entries = list();
    const auto paths = pathsOf(entries);
    // Order between siblings is left open here. "link.bmp" matches by name but is a link to a
    // folder, so it is absent, while the link to a file is listed. "x.bmp" is a folder: not listed
    // itself, yet searched.
    EXPECT_THAT(paths,
                UnorderedElementsAreArray({"a.bmp", "B.BMP", "sub/c.bmp", "sub/file-link.bmp", "sub/deep/d.bmp",
                                           "x.bmp/e.bmp", "out/old.bmp"}));
    const auto at = [&](const std::string& path) {
        return std::find(paths.begin(), paths.end(), path) - paths.begin();
    };
    // The later of the two top files must still come before the earliest path in a subfolder.
    EXPECT_LT(std::max(at("a.bmp"), at("B.BMP")), std::min({at("sub/c.bmp"), at("x.bmp/e.bmp"), at("out/old.bmp")}));
    EXPECT_LT(at("sub/c.bmp"), at("sub/deep/d.bmp"));
    for (const auto& entry : entries)
        EXPECT_EQ(entry.listingError, 0) << entry.path;
}

TEST_F(DirectoryTreeTest, LeavesOutTheFolderGiven)
{
    FolderIdentity out;
    ASSERT_TRUE(identifyFolder((temp.path() / "out").string(), out));
    const auto paths = pathsOf(list(&out));
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "out/old.bmp"), 0);
    // Seven paths without the exclusion, less "out/old.bmp", so nothing else was dropped.
    EXPECT_EQ(paths.size(), 6u);
}

} // namespace
} // namespace tamblewick
