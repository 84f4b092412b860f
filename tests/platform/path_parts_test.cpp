/*
 * Runs a table of paths through three splitting functions and compares each result as plain text,
 * without touching the file system.
 */
#include "platform/path_parts.h"

#include <gtest/gtest.h>

#include <string>

namespace tamblewick {
namespace {

struct PathCase {
    const char* path;
    // "." when the path has no slash, and "/" when its only slash comes first; subfolders is empty
    // in both cases.
    const char* folder;
    const char* name;
    const char* subfolders; // of the path taken as a name listed below a source folder
};

class PathPartsTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathPartsTest, SplitsAtTheLastSlashOnly)
{
    EXPECT_EQ(folderOfPath(GetParam().path), GetParam().folder);
    EXPECT_EQ(nameOfPath(GetParam().path), GetParam().name);
    EXPECT_EQ(subfoldersOfName(GetParam().path), GetParam().subfolders);
}

// Only the last slash is dropped, so "//srv//a b.bmp" leaves "//srv/", and a path ending in a
// slash has an empty name. Backslashes do not separate.
INSTANTIATE_TEST_SUITE_P(Paths, PathPartsTest,
                         ::testing::Values(PathCase{"/out/a.jpg", "/out", "a.jpg", "/out"},
                                           PathCase{"/a.jpg", "/", "a.jpg", ""}, PathCase{"a.jpg", ".", "a.jpg", ""},
                                           PathCase{"in/sub/a.bmp", "in/sub", "a.bmp", "in/sub"},
                                           PathCase{"/out/", "/out", "", "/out"}, PathCase{"", ".", "", ""},
                                           PathCase{"C:\\pics\\a.bmp", ".", "C:\\pics\\a.bmp", ""},
                                           PathCase{"//srv//a b.bmp", "//srv/", "a b.bmp", "//srv/"}));

} // namespace
} // namespace tamblewick
