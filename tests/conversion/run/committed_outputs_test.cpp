#include "conversion/run/committed_outputs.h"

#include "platform/file_identity.h"
#include "platform/pending_file.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace tamblewick {
namespace {

struct FoldCase {
    const char* label;
    std::string a;
    std::string b;
    bool same;
    friend std::ostream& operator<<(std::ostream& out, const FoldCase& row) { return out << row.label; }
};

class FoldedCase : public testing::TestWithParam<FoldCase> {};

// Names that a case-folding target takes for one are one; any other two stay apart.
TEST_P(FoldedCase, JoinsExactlyTheSpellingsOfOneName)
{
    EXPECT_EQ(foldedCase(GetParam().a) == foldedCase(GetParam().b), GetParam().same);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FoldedCase,
    testing::Values(FoldCase{"Ascii", "out/a.jpg", "out/A.JPG", true},
                    FoldCase{"AsciiOtherLetter", "out/a.jpg", "out/b.jpg", false},
                    FoldCase{"LatinAccent", "out/\xc3\xa9t\xc3\xa9.jpg", "out/\xc3\x89T\xc3\x89.jpg", true},
                    FoldCase{"AccentKept", "out/\xc3\xa9.jpg", "out/e.jpg", false},
                    FoldCase{"Cyrillic", "out/\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe.jpg",
                             "out/\xd0\xa4\xd0\x9e\xd0\xa2\xd0\x9e.jpg", true},
                    FoldCase{"Greek", "out/\xce\xb1.jpg", "out/\xce\x91.jpg", true},
                    FoldCase{"InvalidBytesAsTheyAre", "out/\xff\xfe.jpg", "out/\xff\xfe.JPG", true},
                    FoldCase{"InvalidBytesApart", "out/\xff.jpg", "out/\xfe.jpg", false},
                    FoldCase{"CutSequenceIsNoLetter", "out/\xc3.jpg", "out/\xc3\x89.jpg", false},
                    FoldCase{"PunctuationKept", "out/a-1.jpg", "out/a_1.jpg", false}),
    [](const auto& row) { return std::string(row.param.label); });

// What a commit reports of its file is what a look at the name then shows, times included, so
// that the run need not look again; naming a file (a link or a rename) changes its change time.
class CommittedFile : public testing::TestWithParam<bool> {};

TEST_P(CommittedFile, IsReportedAsItStandsAtItsName)
{
    const test::TempDir folder;
    const std::string path = (folder.path() / "photo.jpg").string();
    std::ofstream(path) << "earlier";
    forceNamedTemporaryFiles(GetParam());
    PendingFile file(path);
    const std::uint8_t bytes[] = {0xFF, 0xD8, 0xFF, 0xD9};
    file.write(bytes);
    // Past a coarse clock's tick, so that the rename's change time differs from the write's.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    file.commit();
    forceNamedTemporaryFiles(false);

    const auto reported = file.committedIdentity();
    const auto seen = identityOfFileEntry(path);
    ASSERT_TRUE(reported && seen);
    EXPECT_EQ(*reported, *seen);
    EXPECT_TRUE(sameStamp(*reported, *seen));
}

INSTANTIATE_TEST_SUITE_P(Temporaries, CommittedFile, testing::Values(false, true),
                         [](const auto& row) { return std::string(row.param ? "Named" : "Unnamed"); });

// Where a folder's folding cannot be told (it can be neither read nor written), the names decide nothing alone:
// two spellings stay two outputs, and a second name that opens the very file an earlier name put
// in place is that name's output.
TEST(CommittedOutputsTest, WhereFoldingCannotBeToldTheFileItselfDecides)
{
    namespace fs = std::filesystem;
    const test::ReachableTempDir place;
    if (!place.dir())
        GTEST_SKIP() << place.whyNot();
    const fs::path folder = place.dir()->path() / "t";
    fs::create_directory(folder);
    std::ofstream(folder / "a.jpg") << "the first output";
    fs::create_hard_link(folder / "a.jpg", folder / "b.jpg");
    std::ofstream(folder / "A.jpg") << "another file";
    fs::permissions(folder, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);

    const auto code = test::runWithoutSuperuserRights([&] {
        CommittedOutputs outputs;
        const std::string first = (folder / "a.jpg").string();
        outputs.learnFolderOf(first);
        if (outputs.foldingOfFolderOf(first) != CaseFolding::Unknown)
            return 10;
        outputs.add(first, identityOfFileEntry(first), "a.bmp");
        const std::string* second = outputs.writerOf((folder / "b.jpg").string());
        if (second == nullptr || *second != "a.bmp")
            return 1;
        return outputs.writerOf((folder / "A.jpg").string()) == nullptr ? 0 : 2;
    });
    fs::permissions(folder, fs::perms::all);

    ASSERT_TRUE(code.has_value());
    ASSERT_NE(*code, 10) << "the folder's folding was told after all";
    EXPECT_NE(*code, 1) << "a second name of the first output was taken for a new output";
    EXPECT_NE(*code, 2) << "two spellings were taken for one name";
    EXPECT_EQ(*code, 0);
}

// An output made while its name was free is looked at no more where the names decide; but a
// folder reached by two paths shows one file under two names that differ, and there the entry
// is looked at all the same.
TEST(CommittedOutputsTest, AFolderReachedByTwoPathsIsLookedAtThoughItsNameWasFree)
{
    namespace fs = std::filesystem;
    const test::TempDir place;
    fs::create_directory(place.path() / "real");
    fs::create_directory_symlink("real", place.path() / "alias");
    const std::string earlierPath = (place.path() / "real" / "x.jpg").string();
    const std::string laterPath = (place.path() / "alias" / "x.jpg").string();
    const std::string otherPath = (place.path() / "real" / "y.jpg").string();
    PendingFile later(laterPath);
    PendingFile other(otherPath);
    PendingFile earlier(earlierPath);
    ASSERT_TRUE(later.nameWasFree() && other.nameWasFree() && earlier.nameWasFree());

    CommittedOutputs outputs;
    ASSERT_EQ(outputs.writerOf(earlier), nullptr);
    const std::uint8_t bytes[] = {0xFF, 0xD8, 0xFF, 0xD9};
    earlier.write(bytes);
    earlier.commit();
    outputs.add(earlierPath, earlier.committedIdentity(), "x.bmp");

    EXPECT_EQ(outputs.writerOf(other), nullptr);
    const std::string* writer = outputs.writerOf(later);
    ASSERT_NE(writer, nullptr) << "the file the earlier name put in place was taken for a free name";
    EXPECT_EQ(*writer, "x.bmp");
}

} // namespace
} // namespace tamblewick
