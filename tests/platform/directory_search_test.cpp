/*
 * Checks wildcard matching on plain strings first, then the search that applies a pattern to the
 * entries of the current directory. The search tests fill a temporary folder, make it current and
 * drain the search through one helper, so changing directory has to come before searching. Where
 * order matters, the expected list is read from the same folder, not written out by hand.
 */
#include "platform/current_directory.h"
#include "platform/directory_search.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

struct WildcardCase {
    const char* label;
    const char* pattern;
    const char* name;
    bool matches;
};

class WildcardTest : public ::testing::TestWithParam<WildcardCase> {};

TEST_P(WildcardTest, MatchesIgnoringAsciiCase)
{
    const auto& c = GetParam();
    EXPECT_EQ(matchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " against " << c.name;
}

// In star_backtracks the first star takes "x" and the second has to grow to "xxa" before the
// closing "b" fits. The question mark stands for exactly one character, so "a?c" refuses "ac".
// Folding stops at ASCII: the bytes 0x91 and 0xb1 in non_ascii_not_folded differ and stay
// different, and names that are not valid UTF-8 still match byte by byte.
INSTANTIATE_TEST_SUITE_P(Patterns, WildcardTest,
                         ::testing::Values(WildcardCase{"lower_case", "*.bmp", "photo.bmp", true},
                                           WildcardCase{"upper_case", "*.bmp", "PHOTO.BMP", true},
                                           WildcardCase{"mixed_case", "*.bmp", "x.Bmp", true},
                                           WildcardCase{"empty_prefix", "*.bmp", ".bmp", true},
                                           WildcardCase{"hidden_name", "*.bmp", ".hidden.bmp", true},
                                           WildcardCase{"several_dots", "*.bmp", "my.trip.bmp", true},
                                           WildcardCase{"extension_repeated", "*.bmp", "a.bmp.bmp", true},
                                           WildcardCase{"bytes_not_utf8", "*.bmp", "\xff\xfe.bmp", true},
                                           WildcardCase{"longer_extension", "*.bmp", "scan.bmpx", false},
                                           WildcardCase{"shorter_extension", "*.bmp", "scan.bm", false},
                                           WildcardCase{"extension_inside", "*.bmp", "a.bmp.txt", false},
                                           WildcardCase{"no_dot", "*.bmp", "bmp", false},
                                           WildcardCase{"other_extension", "*.bmp", "photo.jpg", false},
                                           WildcardCase{"non_ascii_not_folded", "*.\xd0\x91", "a.\xd0\xb1", false},
                                           WildcardCase{"question_mark_one", "a?c", "abc", true},
                                           WildcardCase{"question_mark_not_none", "a?c", "ac", false},
                                           WildcardCase{"star_backtracks", "*a*b", "xaxxab", true},
                                           WildcardCase{"star_alone_empty", "*", "", true},
                                           WildcardCase{"literal_exact", "a.bmp", "A.BMP", true}),
                         [](const auto& row) { return std::string(row.param.label); });

class DirectorySearchTest : public ::testing::Test {
protected:
    // Declared before temp, so the directory saved is the one from before the test, and it is
    // restored last.
    CurrentDirectoryGuard restoreDirectory;
    test::TempDir temp;

    void touch(const std::string& name) const { temp.writeFile(name, {}); }

    // Gathers the names in the order the search hands them out, until it returns an empty
    // optional. It then asks once more, as the end must be lasting. The folder to search has to be
    // current already.
    static std::vector<std::string> searchAll(const std::string& pattern)
    {
        DirectorySearch search(pattern);
        std::vector<std::string> names;
        while (auto name = search.next())
            names.push_back(*name);
        EXPECT_FALSE(search.next().has_value()) << "a finished search stays finished";
        return names;
    }
};

TEST_F(DirectorySearchTest, ListsEveryMatchingEntryOnceInDirectoryOrder)
{
    for (const char* name : {"a.bmp", "B.BMP", ".c.Bmp", ".bmp", "\xff\xfe.bmp", "d.bmpx", "e.txt", "bmp"})
        touch(name);
    // A folder and a link whose names match are expected as well: the search goes by name, not by
    // what the entry is.
    fs::create_directory(temp.path() / "folder.bmp");
    fs::create_directory(temp.path() / "folder");
    fs::create_symlink("a.bmp", temp.path() / "link.bmp");

    // The order in which the directory itself hands out its entries.
    std::vector<std::string> expected;
    for (const auto& entry : fs::directory_iterator(temp.path())) {
        const std::string name = entry.path().filename().string();
        if (matchesWildcard("*.bmp", name))
            expected.push_back(name);
    }
    // The expected list is built with matchesWildcard itself, so a matcher that refused too much
    // would shorten both sides alike. The count pins it: five files, "folder.bmp" and "link.bmp".
    ASSERT_EQ(expected.size(), 7u);

    ASSERT_TRUE(changeCurrentDirectory(temp.path().string()));
    EXPECT_THAT(searchAll("*.bmp"), ElementsAreArray(expected));
}

TEST_F(DirectorySearchTest, NeverReportsDotEntries)
{
    touch("x");
    ASSERT_TRUE(changeCurrentDirectory(temp.path().string()));
    // The pattern would also match "." and "..", so leaving them out is up to the search.
    EXPECT_THAT(searchAll("*"), ElementsAreArray({"x"}));
}

TEST_F(DirectorySearchTest, EmptyFolderFindsNothing)
{
    ASSERT_TRUE(changeCurrentDirectory(temp.path().string()));
    EXPECT_THAT(searchAll("*.bmp"), IsEmpty());
}

TEST_F(DirectorySearchTest, RemovedCurrentDirectoryFindsNothing)
{
    const fs::path gone = temp.path() / "gone";
    fs::create_directory(gone);
    ASSERT_TRUE(changeCurrentDirectory(gone.string()));
    // The process stays in the removed folder, which has no entries and no path any more; the
    // search has to end at once instead of failing.
    fs::remove(gone);
    EXPECT_THAT(searchAll("*.bmp"), IsEmpty());
}

TEST_F(DirectorySearchTest, SearchesTheCurrentDirectoryOnly)
{
    fs::create_directory(temp.path() / "inner");
    // Matches the pattern but lies one level down, so it would show up if the search went into
    // subfolders.
    temp.writeFile("inner/deep.bmp", {});
    touch("top.bmp");
    ASSERT_TRUE(changeCurrentDirectory(temp.path().string()));
    EXPECT_THAT(searchAll("*.bmp"), ElementsAreArray({"top.bmp"}));
}

} // namespace
} // namespace tamblewick
