/*
 * Runs runConversion on real folders below a temporary directory and checks what a user would see
 * and what is left on disk. The tests fill the folders, give a RecordingWindow the source and
 * target texts, start the run, then compare recorded calls, file list, bar state and written .jpg
 * files. The current directory is state shared by the whole process: a run that passes its
 * empty-text checks enters the target first and the source second, and several tests check where
 * it ends. Expected list orders are read from the directory itself, since directory order need not
 * be alphabetical.
 */
#include "conversion/run/conversion_run.h"
#include "errors/errors.h"
#include "platform/current_directory.h"
#include "support/recording_window.h"
#include "support/run_folders.h"
#include "support/run_texts.h"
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
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Builds the line the window records for a shown message, so that a test can compare it with an
// entry of window.calls.
std::string message(std::string_view text)
{
    return "showMessage " + std::string(text);
}

class ConversionRunTest : public ::testing::Test {
protected:
    // Declared first, so it is constructed before a test can change directory, and saved() gives
    // the folder a run started from. Members are destroyed in reverse order, so temp goes before
    // this guard does.
    CurrentDirectoryGuard restoreDirectory;
    test::TempDir temp;
    // Has to follow temp, from which it is initialised. Symbolic links are resolved here because
    // the tests compare paths built from root, as strings, with currentDirectory().
    const fs::path root = fs::canonical(temp.path());
    test::RecordingWindow window;

    // Missing parents are made too, and a folder that exists already is no error, so a nested path
    // such as "T/S" needs one call.
    fs::path folder(const fs::path& relative) const
    {
        fs::create_directories(root / relative);
        return root / relative;
    }

    static void writeBitmaps(const fs::path& where, std::initializer_list<const char*> names)
    {
        // The seed starts at 1 again on each call, so the files of one call get different seeds
        // while two calls reuse the same ones.
        std::uint32_t seed = 1;
        for (const char* name : names)
            test::writeSmallBitmap(where / name, seed++);
    }

    // The state a previous run left, so that a run that must not touch it can be seen not to.
    void leaveEarlierRunState()
    {
        window.fileList = {"earlier.bmp"};
        window.progressMax = 5;
        window.position = 2;
    }

    // Pairs with leaveEarlierRunState, whose values must match these. That method leaves
    // progressVisible alone, so the last check relies on the bar being hidden from the start.
    void expectEarlierRunStateKept() const
    {
        EXPECT_THAT(window.fileList, ElementsAre("earlier.bmp"));
        EXPECT_EQ(window.progressMax, 5);
        EXPECT_EQ(window.position, 2);
        EXPECT_FALSE(window.progressVisible);
    }
};

// Steps 1 to 4: a check fails, its message is the only thing the run does.
struct EarlyExit {
    const char* label;
    const char* source; // "" stays empty; anything else is taken below the temporary folder
    const char* target;
    std::string_view expectedMessage;
    // True for the rows that fail on the source only: by then the run has already entered the
    // target and does not go back.
    bool targetLeftCurrent;
};

class EarlyExitTest : public ConversionRunTest, public ::testing::WithParamInterface<EarlyExit> {};

TEST_P(EarlyExitTest, ShowsOnlyItsMessage)
{
    const auto& row = GetParam();
    writeBitmaps(folder("in"), {"a.bmp"});
    folder("out");
    test::writeSmallBitmap(root / "file.bmp");
    leaveEarlierRunState();
    // An empty text must bypass the join, because root / "" is the root path with a separator at
    // its end, which is not empty and would miss the empty-text check.
    const auto text = [&](const char* given) { return *given ? (root / given).string() : std::string(); };
    window.sourceFolder = text(row.source);
    window.targetFolder = text(row.target);

    runConversion(window);

    // ElementsAre with a single matcher also demands that nothing else was called, so clearing the
    // list or showing the bar before the checks would fail here.
    EXPECT_THAT(window.calls, ElementsAre(message(row.expectedMessage)));
    expectEarlierRunStateKept();
    // With "missing" as source and "out" as target the run ends in root/out; with a bad target it
    // is still in the folder it started from.
    EXPECT_EQ(currentDirectory(), row.targetLeftCurrent ? (root / "out").string() : restoreDirectory.saved());
    EXPECT_FALSE(fs::exists(root / "out" / "a.jpg"));
}

// The rows fix the order of the checks as well as their texts: with both texts empty the message
// about the source wins, so that check comes before the one for the target.
INSTANTIATE_TEST_SUITE_P(
    Checks, EarlyExitTest,
    ::testing::Values(EarlyExit{"both_texts_empty", "", "", test::run_texts::noSourceFolder, false},
                      EarlyExit{"source_empty", "", "out", test::run_texts::noSourceFolder, false},
                      EarlyExit{"target_empty", "in", "", test::run_texts::noTargetFolder, false},
                      EarlyExit{"target_missing", "in", "missing", test::run_texts::badTargetFolder, false},
                      EarlyExit{"target_is_a_file", "in", "file.bmp", test::run_texts::badTargetFolder, false},
                      EarlyExit{"source_missing", "missing", "out", test::run_texts::badSourceFolder, true},
                      EarlyExit{"source_is_a_file", "file.bmp", "out", test::run_texts::badSourceFolder, true}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(ConversionRunTest, NoMatchingEntryShowsTheBarThenHidesItAndSaysSo)
{
    const fs::path in = folder("in");
    // The extension has to match as a whole: .bmpx merely begins like .bmp and must not be listed.
    test::writeSmallBitmap(in / "picture.bmpx");
    test::writeSmallBitmap(in / "picture.txt");
    leaveEarlierRunState();
    window.sourceFolder = in.string();
    window.targetFolder = folder("out").string();

    runConversion(window);

    // The maximum is the number of files plus one, so an empty list gives 1. The bar is shown and
    // hidden again before the message comes.
    EXPECT_THAT(window.calls,
                ElementsAre("clearFileList", "setProgressMax 1", "setProgressVisible 1", "setProgressVisible 0",
                            message(test::run_texts::noBitmapsFound)));
    EXPECT_THAT(window.fileList, IsEmpty());
    // Still the 2 from leaveEarlierRunState: a run replaces the list and the maximum but does not
    // reset the position.
    EXPECT_EQ(window.position, 2);
    EXPECT_EQ(currentDirectory(), in.string());
}

TEST_F(ConversionRunTest, ThreeFilesAreConvertedInListOrder)
{
    const fs::path in = folder("in");
    const fs::path out = folder("out");
    writeBitmaps(in, {"a.bmp", "b.bmp", "c.bmp"});
    const auto order = test::entriesInDirectoryOrder(in);
    window.sourceFolder = in.string();
    window.targetFolder = out.string();
    // At each new position exactly the files before it in list order have been written.
    window.onProgress = [&](int position) {
        // At position 1 only order[0] may exist (0 < 1), at position 2 also order[1]. A .jpg put
        // in place before its turn fails this as much as a late one.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(fs::exists(out / test::jpegNameFor(order[i])), i < position)
                << order[i] << " at position " << position;
    };

    runConversion(window);

    // The complete sequence of calls: every name is listed before the bar is set up, and three
    // files give a maximum of 4, so the bar stops one short of its end.
    std::vector<std::string> expected{"clearFileList"};
    for (const auto& name : order)
        expected.push_back("addToFileList " + name);
    for (const char* call : {"setProgressMax 4", "setProgressVisible 1", "setProgressPosition 1",
                             "setProgressPosition 2", "setProgressPosition 3", "setProgressVisible 0"})
        expected.emplace_back(call);
    EXPECT_THAT(window.calls, ElementsAreArray(expected));
    EXPECT_THAT(window.fileList, ElementsAreArray(order));
    for (const auto& name : order)
        EXPECT_TRUE(test::looksLikeJpeg(out / test::jpegNameFor(name))) << name;
    EXPECT_TRUE(window.holder.hasPicture());
    EXPECT_EQ(currentDirectory(), in.string());
}

TEST_F(ConversionRunTest, SecondRunGoesOnFromThePositionTheFirstLeft)
{
    window.sourceFolder = folder("first").string();
    window.targetFolder = folder("out").string();
    writeBitmaps(root / "first", {"a.bmp", "b.bmp", "c.bmp"});
    runConversion(window);
    // An assertion, because the positions 4 and 5 expected below only follow from a first run that
    // stopped at 3.
    ASSERT_EQ(window.position, 3);

    window.sourceFolder = folder("second").string();
    writeBitmaps(root / "second", {"d.bmp", "e.bmp"});
    // Drops the first run's calls, so that the comparison below sees the second run alone.
    window.calls.clear();
    runConversion(window);

    // Two files give a maximum of 3, yet the positions go on from 3 to 4 and 5, past that maximum.
    EXPECT_THAT(window.callsOf("setProgress"),
                ElementsAre("setProgressMax 3", "setProgressVisible 1", "setProgressPosition 4",
                            "setProgressPosition 5", "setProgressVisible 0"));
    EXPECT_THAT(window.fileList, ::testing::UnorderedElementsAre("d.bmp", "e.bmp"));
}

TEST_F(ConversionRunTest, NamesReachTheOutputAsTheyStand)
{
    const fs::path in = folder("in");
    const fs::path out = folder("out");
    // Covers upper and mixed case extensions, a leading dot, a second dot, bytes that are not
    // valid UTF-8, and a name that is nothing but the extension, which becomes ".jpg".
    writeBitmaps(in, {"PHOTO.BMP", ".hidden.bmp", "x.Bmp", "my.trip.bmp", "\xff\xfe.bmp", ".bmp"});
    window.sourceFolder = in.string();
    window.targetFolder = out.string();

    runConversion(window);

    EXPECT_THAT(
        test::entriesInDirectoryOrder(out),
        ::testing::UnorderedElementsAre("PHOTO.jpg", ".hidden.jpg", "x.jpg", "my.trip.jpg", "\xff\xfe.jpg", ".jpg"));
    for (const auto& name : test::entriesInDirectoryOrder(out))
        EXPECT_TRUE(test::looksLikeJpeg(out / name)) << name;
    EXPECT_TRUE(window.messages.empty());
}

// The k-th file in list order is broken: the files before it are written, no later one is
// touched (an earlier .jpg of that name keeps its bytes), and the bar stays shown.
struct FailingFile {
    const char* label;
    int index; // in list order
};

class FailingFileTest : public ConversionRunTest, public ::testing::WithParamInterface<FailingFile> {};

TEST_P(FailingFileTest, EndsTheRunAtThatFile)
{
    const fs::path in = folder("in");
    const fs::path out = folder("out");
    writeBitmaps(in, {"a.bmp", "b.bmp", "c.bmp", "d.bmp"});
    const auto order = test::entriesInDirectoryOrder(in);
    const int failing = GetParam().index;
    // Rewriting a file's bytes keeps its place in the directory.
    {
        std::ofstream broken(in / order[failing], std::ios::binary | std::ios::trunc);
        broken << "XX this is no bitmap";
    }
    // Every output exists beforehand with known bytes, so a file the run never reached can be told
    // from one it emptied, rewrote or removed.
    for (const auto& name : order) {
        std::ofstream earlier(out / test::jpegNameFor(name), std::ios::binary);
        earlier << "earlier";
    }
    window.sourceFolder = in.string();
    window.targetFolder = out.string();

    // The inner catch checks the text and throws again, so that EXPECT_THROW still sees the
    // exception and its type.
    EXPECT_THROW(
        {
            try {
                runConversion(window);
            } catch (const EInvalidGraphic& error) {
                EXPECT_STREQ(error.what(), "Bitmap image is not valid");
                throw;
            }
        },
        EInvalidGraphic);

    for (int i = 0; i < 4; ++i) {
        const fs::path jpeg = out / test::jpegNameFor(order[i]);
        if (i < failing)
            EXPECT_TRUE(test::looksLikeJpeg(jpeg)) << order[i];
        else
            EXPECT_EQ(test::fileBytes(jpeg), std::vector<std::uint8_t>({'e', 'a', 'r', 'l', 'i', 'e', 'r'}))
                << order[i];
    }
    EXPECT_TRUE(window.progressVisible);
    // Four files plus one. The position equals the index of the broken file, which is the number
    // of files finished before it: 0 for "first", 3 for "last".
    EXPECT_EQ(window.progressMax, 5);
    EXPECT_EQ(window.position, failing);
    EXPECT_THAT(window.fileList, ElementsAreArray(order));
    EXPECT_EQ(currentDirectory(), in.string());
    EXPECT_TRUE(window.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Positions, FailingFileTest,
                         ::testing::Values(FailingFile{"first", 0}, FailingFile{"second", 1}, FailingFile{"last", 3}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST_F(ConversionRunTest, FolderNamedLikeABitmapIsListedAndEndsTheRunThere)
{
    const fs::path in = folder("in");
    const fs::path out = folder("out");
    writeBitmaps(in, {"a.bmp", "b.bmp", "c.bmp"});
    fs::create_directory(in / "x.bmp");
    const auto order = test::entriesInDirectoryOrder(in);
    // The folder's index in list order. With the order b.bmp, x.bmp, a.bmp, c.bmp it is 1, so only
    // b.jpg may exist and the position must be 1.
    const auto folderAt = std::find(order.begin(), order.end(), "x.bmp") - order.begin();
    window.sourceFolder = in.string();
    window.targetFolder = out.string();

    try {
        runConversion(window);
        // Without this line a run that threw nothing would skip the catch and its check of the
        // text.
        ADD_FAILURE() << "the folder should have ended the run";
    } catch (const EFOpenError& error) {
        EXPECT_STREQ(error.what(), "Cannot open file x.bmp");
    }

    EXPECT_THAT(window.fileList, ElementsAreArray(order));
    for (long i = 0; i < static_cast<long>(order.size()); ++i) {
        if (i != folderAt) {
            EXPECT_EQ(fs::exists(out / test::jpegNameFor(order[i])), i < folderAt) << order[i];
        }
    }
    EXPECT_EQ(window.position, folderAt);
    EXPECT_TRUE(window.progressVisible);
}

TEST_F(ConversionRunTest, SameFolderAsSourceAndTargetListsOnlyTheBitmaps)
{
    const fs::path both = folder("both");
    writeBitmaps(both, {"a.bmp", "b.bmp", "c.bmp"});
    window.sourceFolder = both.string();
    window.targetFolder = both.string();

    runConversion(window);

    // The .jpg files written into the same folder must not show up in the list.
    EXPECT_THAT(window.fileList, ::testing::UnorderedElementsAre("a.bmp", "b.bmp", "c.bmp"));
    EXPECT_THAT(test::entriesInDirectoryOrder(both),
                ::testing::UnorderedElementsAre("a.bmp", "b.bmp", "c.bmp", "a.jpg", "b.jpg", "c.jpg"));
    EXPECT_EQ(window.position, 3);
}

TEST_F(ConversionRunTest, RelativeTextsResolveStepByStep)
{
    // D current at the start, target T, source S: the search lists D/T/S and the files go to
    // T taken relative to D/T/S.
    writeBitmaps(folder("T/S"), {"a.bmp"});
    // The output folder the run will really use has to exist: "T" is looked up again once D/T/S is
    // current.
    folder("T/S/T");
    ASSERT_TRUE(changeCurrentDirectory(root.string()));
    window.sourceFolder = "S";
    window.targetFolder = "T";

    runConversion(window);

    EXPECT_TRUE(window.messages.empty());
    EXPECT_THAT(window.fileList, ElementsAre("a.bmp"));
    EXPECT_TRUE(test::looksLikeJpeg(root / "T/S/T/a.jpg"));
    // Would exist if the target text had been resolved once, at the start, instead of again from
    // the source folder.
    EXPECT_FALSE(fs::exists(root / "T/a.jpg"));
    EXPECT_EQ(currentDirectory(), (root / "T/S").string());
}

TEST_F(ConversionRunTest, FolderTextsAreUsedUnchanged)
{
    // A trailing separator stays; a blank at the end is part of the folder's name.
    const fs::path in = folder("in ");
    writeBitmaps(in, {"a.bmp"});
    window.sourceFolder = in.string();
    window.targetFolder = folder("out").string() + "/";

    runConversion(window);

    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(test::looksLikeJpeg(root / "out" / "a.jpg"));

    // The first run left no message, so the single one expected below belongs to this run and
    // shows that "in" was not taken for "in ".
    window.sourceFolder = (root / "in").string(); // without the blank: no such folder
    runConversion(window);
    EXPECT_THAT(window.messages, ElementsAre(std::string(test::run_texts::badSourceFolder)));
}

} // namespace
} // namespace tamblewick
