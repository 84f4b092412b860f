#include "platform/path_parts.h"

#include <gtest/gtest.h>

#include <string>

namespace tamblewick {
namespace {

struct PathCase {
    const char* path;
    const char* folder;
    const char* name;
};

class PathPartsTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathPartsTest, SplitsAtTheLastSlashOnly)
{
    EXPECT_EQ(folderOfPath(GetParam().path), GetParam().folder);
    EXPECT_EQ(nameOfPath(GetParam().path), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathPartsTest,
                         ::testing::Values(PathCase{"/out/a.jpg", "/out", "a.jpg"}, PathCase{"/a.jpg", "/", "a.jpg"},
                                           PathCase{"a.jpg", ".", "a.jpg"}, PathCase{"in/sub/a.bmp", "in/sub", "a.bmp"},
                                           PathCase{"/out/", "/out", ""}, PathCase{"", ".", ""},
                                           PathCase{"C:\\pics\\a.bmp", ".", "C:\\pics\\a.bmp"},
                                           PathCase{"//srv//a b.bmp", "//srv/", "a b.bmp"}));

} // namespace
} // namespace tamblewick
