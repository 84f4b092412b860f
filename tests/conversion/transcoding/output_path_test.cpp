/*
 * Checks, row by row, how a target folder and a listed bitmap name become the path of the .jpg.
 * One row type feeds two fixtures: the first expects subfolders in the listed name to be dropped,
 * the second expects them kept below the target. The tests create no folder or file, so the paths
 * in the rows need not exist.
 */
#include "conversion/transcoding/output_path.h"

#include <gtest/gtest.h>

namespace tamblewick {
namespace {

struct OutputPathCase {
    // Becomes the end of the test's name, so it must be unique within its suite and hold only
    // letters, digits and underscores.
    const char* name;
    const char* folder;
    const char* listedName;
    const char* expected;
};

class OutputPathTest : public testing::TestWithParam<OutputPathCase> {};

TEST_P(OutputPathTest, JoinsFolderAndNameWithJpgInPlaceOfTheLastFourCharacters)
{
    const OutputPathCase& c = GetParam();
    // The ending is counted, not matched, so its case does not matter: "my.trip.bmp" less four
    // characters is "my.trip", giving "my.trip.jpg", and ".bmp" leaves an empty stem, giving
    // ".jpg".
    EXPECT_EQ(outputPath(c.folder, c.listedName), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, OutputPathTest,
    testing::Values(OutputPathCase{"Plain", "/data/out", "photo.bmp", "/data/out/photo.jpg"},
                    OutputPathCase{"UpperCaseExtension", "/data/out", "PHOTO.BMP", "/data/out/PHOTO.jpg"},
                    OutputPathCase{"MixedCase", "/data/out", "Photo.Bmp", "/data/out/Photo.jpg"},
                    OutputPathCase{"SeveralDots", "/data/out", "my.trip.bmp", "/data/out/my.trip.jpg"},
                    OutputPathCase{"RelativeFolder", "out", "photo.bmp", "out/photo.jpg"},
                    OutputPathCase{"TrailingSeparatorKept", "/data/out/", "photo.bmp", "/data/out//photo.jpg"},
                    OutputPathCase{"RootFolder", "/", "photo.bmp", "//photo.jpg"},
                    OutputPathCase{"BlanksNotTrimmed", " out ", "a b.bmp", " out /a b.jpg"},
                    // Backslashes and colons are ordinary name characters on Linux.
                    OutputPathCase{"BackslashAndColonKept", "D:\\out", "c:x\\y.bmp", "D:\\out/c:x\\y.jpg"},
                    OutputPathCase{"FolderPartOfTheNameDropped", "out", "sub/photo.bmp", "out/photo.jpg"},
                    OutputPathCase{"ExtensionOnly", "out", ".bmp", "out/.jpg"}),
    [](const auto& row) { return std::string(row.param.name); });

// A fixture type of its own keeps these rows from running through the flat test above.
class OutputPathInTreeTest : public testing::TestWithParam<OutputPathCase> {};

TEST_P(OutputPathInTreeTest, KeepsTheListedNamesSubfoldersBelowTheTarget)
{
    const OutputPathCase& c = GetParam();
    // With "/t" and "a/b/c.bmp" the folders "a/b" must survive, giving "/t/a/b/c.jpg".
    EXPECT_EQ(outputPathInTree(c.folder, c.listedName), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Names, OutputPathInTreeTest,
                         testing::Values(OutputPathCase{"RightInTheSource", "out", "photo.bmp", "out/photo.jpg"},
                                         OutputPathCase{"OneDown", "out", "sub/photo.BMP", "out/sub/photo.jpg"},
                                         OutputPathCase{"TwoDown", "/t", "a/b/c.bmp", "/t/a/b/c.jpg"},
                                         OutputPathCase{"TrailingSeparatorKept", "out/", "a/b.bmp", "out//a/b.jpg"}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace tamblewick
