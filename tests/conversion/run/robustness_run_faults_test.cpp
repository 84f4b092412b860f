// A conversion run while the file system changes under it or fails: files removed, replaced,
// cut short or turned into something else between the listing and their turn, folders deleted
// or renamed, a target folder that turns read-only, a full disk, awkward names and entries. In
// every case the run ends with the error of the file in hand (or goes on where it can), the
// .jpg files written before stay as they were, no temporary or partial file is left, and the
// next run works.

#include "conversion/run/conversion_run.h"
#include "errors/errors.h"
#include "platform/current_directory.h"
#include "support/bmp_builder.h"
#include "support/photo_pixels.h"
#include "support/recording_window.h"
#include "support/robustness_child.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

constexpr const char* kFinished = "finished";

// "finished", or the message of the error that ended the run, or the run's own message.
std::string runOutcome(test::RecordingWindow& window)
{
    window.messages.clear();
    try {
        runConversion(window);
    } catch (const Exception& error) {
        return error.what();
    }
    return window.messages.empty() ? kFinished : window.messages.back();
}

std::vector<std::string> jpegNamesFor(const std::vector<std::string>& bitmapNames)
{
    std::vector<std::string> names;
    for (const auto& name : bitmapNames)
        names.push_back(test::jpegNameFor(name));
    return names;
}

std::vector<std::string> firstNames(const std::vector<std::string>& names, std::size_t count)
{
    return {names.begin(), names.begin() + static_cast<std::ptrdiff_t>(std::min(count, names.size()))};
}

class RunFaultTest : public ::testing::Test {
protected:
    CurrentDirectoryGuard restoreDirectory;
    test::TempDir temp;
    const fs::path root = fs::canonical(temp.path());
    const fs::path in = root / "in";
    const fs::path out = root / "out";
    test::RecordingWindow window;

    void SetUp() override
    {
        fs::create_directories(in);
        fs::create_directories(out);
        window.sourceFolder = in.string();
        window.targetFolder = out.string();
    }

    // Writes the bitmaps and returns every name of the source folder in list order.
    std::vector<std::string> writeBitmaps(std::initializer_list<const char*> names) const
    {
        std::uint32_t seed = 1;
        for (const char* name : names)
            test::writeSmallBitmap(in / name, seed++);
        return test::entriesInDirectoryOrder(in);
    }

    // Puts both folders back as they began, with fresh bitmaps, and shows that a run converts them.
    void expectNextRunConverts()
    {
        window.onProgress = nullptr;
        std::error_code ignored;
        ::chmod(out.c_str(), 0755);
        fs::remove_all(in, ignored);
        fs::remove_all(out, ignored);
        fs::create_directories(in);
        fs::create_directories(out);
        const auto names = writeBitmaps({"a.bmp", "b.bmp"});
        EXPECT_EQ(runOutcome(window), kFinished);
        EXPECT_THAT(test::entriesInDirectoryOrder(out), UnorderedElementsAreArray(jpegNamesFor(names)));
    }
};

// Strikes while the run is between the first and the second file of its list.
struct MidRunFault {
    const char* label;
    std::function<void(const fs::path& in, const fs::path& out, const std::string& next)> strike;
    // The error the run ends with, "%s" standing for the next name (or "finished").
    std::string expected;
    bool targetKept = true; // false when the fault takes the target folder, and the first .jpg with it
    // Whether it harms a file only before that is read (a fault of the source), not where it is put.
    bool atReading = true;
};

void PrintTo(const MidRunFault& row, std::ostream* out)
{
    *out << row.label;
}

class MidRunFaultTest : public RunFaultTest, public ::testing::WithParamInterface<MidRunFault> {};

TEST_P(MidRunFaultTest, EndsAtTheFileInHandAndKeepsWhatWasWritten)
{
    const auto order = writeBitmaps({"a.bmp", "b.bmp", "c.bmp"});
    const MidRunFault& fault = GetParam();
    // Where the engine waits for the disk (not on tmpfs), its one job has already read the second
    // file, which waits for the disk, when the first is told: a fault of the source then harms the
    // third.
    struct statfs system {};
    ASSERT_EQ(::statfs(out.c_str(), &system), 0);
    const std::size_t hit = fault.atReading && system.f_type != TMPFS_MAGIC ? 2 : 1;
    std::vector<std::uint8_t> firstJpeg;
    window.onProgress = [&](int position) {
        if (position != 1)
            return;
        firstJpeg = test::fileBytes(out / test::jpegNameFor(order[0]));
        fault.strike(in, out, order[hit]);
    };

    std::string expected = fault.expected;
    if (const auto at = expected.find("%s"); at != std::string::npos)
        expected.replace(at, 2,
                         expected.rfind("Cannot create file ", 0) == 0 ? (out / test::jpegNameFor(order[hit])).string()
                                                                       : order[hit]);
    EXPECT_EQ(runOutcome(window), expected);

    if (fault.targetKept) {
        ASSERT_FALSE(firstJpeg.empty());
        EXPECT_EQ(test::fileBytes(out / test::jpegNameFor(order[0])), firstJpeg);
        // Nothing but the .jpg files of the names converted: no temporary or partial file.
        const std::size_t converted = expected == kFinished ? order.size() : hit;
        EXPECT_THAT(test::entriesInDirectoryOrder(out),
                    UnorderedElementsAreArray(jpegNamesFor(firstNames(order, converted))));
    }
    if (expected != kFinished) {
        EXPECT_EQ(window.position, static_cast<int>(hit));
        EXPECT_TRUE(window.progressVisible);
    }
    expectNextRunConverts();
}

void makeFifo(const fs::path& path)
{
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MidRunFaultTest,
    ::testing::Values(
        MidRunFault{"ListedFileRemoved", [](auto& in, auto&, auto& next) { fs::remove(in / next); },
                    "Cannot open file %s"},
        MidRunFault{"ListedFileReplacedByAFolder",
                    [](auto& in, auto&, auto& next) {
                        fs::remove(in / next);
                        fs::create_directory(in / next);
                    },
                    "Cannot open file %s"},
        // Opening a FIFO for reading would wait for a writer; the run must not.
        MidRunFault{"ListedFileReplacedByAFifo", [](auto& in, auto&, auto& next) { makeFifo(in / next); },
                    "Cannot open file %s"},
        MidRunFault{"ListedFileReplacedByASymbolicLinkLoop",
                    [](auto& in, auto&, auto& next) {
                        fs::remove(in / next);
                        fs::create_symlink(next, in / next);
                    },
                    "Cannot open file %s"},
        MidRunFault{"ListedFileCutInsideItsHeader", [](auto& in, auto&, auto& next) { fs::resize_file(in / next, 10); },
                    "Stream read error"},
        MidRunFault{
            "ListedFileOverwrittenWithText",
            [](auto& in, auto&, auto& next) { std::ofstream(in / next, std::ios::trunc) << "no bitmap at all"; },
            "Bitmap image is not valid"},
        // Rows that are gone are black; the file still converts and the run goes on.
        MidRunFault{"ListedFileCutInsideItsPixels",
                    [](auto& in, auto&, auto& next) { fs::resize_file(in / next, 14 + 40 + 30); }, kFinished},
        MidRunFault{"ListedFileEmptied", [](auto& in, auto&, auto& next) { fs::resize_file(in / next, 0); }, kFinished},
        MidRunFault{"SourceFolderDeleted", [](auto& in, auto&, auto&) { fs::remove_all(in); }, "Cannot open file %s"},
        // The run stands in the folder it entered, wherever that folder moves.
        MidRunFault{"SourceFolderRenamed", [](auto& in, auto&, auto&) { fs::rename(in, in.parent_path() / "moved"); },
                    kFinished},
        MidRunFault{"TargetFolderDeleted", [](auto&, auto& out, auto&) { fs::remove_all(out); },
                    "Cannot create file %s", false, false},
        MidRunFault{"TargetFolderReplacedByAFile",
                    [](auto&, auto& out, auto&) {
                        fs::remove_all(out);
                        std::ofstream(out) << "a file now";
                    },
                    "Cannot create file %s", false, false}),
    [](const auto& row) { return std::string(row.param.label); });

// Entries that match "*.bmp" but are no file that can be read: the run reports the name at once
// (it never waits on them), writes nothing for them, and the next run works.
struct OddEntry {
    const char* label;
    std::function<void(const fs::path& entry)> make;
};

void PrintTo(const OddEntry& row, std::ostream* out)
{
    *out << row.label;
}

class OddEntryTest : public RunFaultTest, public ::testing::WithParamInterface<OddEntry> {};

TEST_P(OddEntryTest, IsReportedByNameAndWritesNothing)
{
    GetParam().make(in / "x.bmp");

    EXPECT_EQ(runOutcome(window), "Cannot open file x.bmp");
    EXPECT_THAT(test::entriesInDirectoryOrder(out), IsEmpty());
    expectNextRunConverts();
}

INSTANTIATE_TEST_SUITE_P(
    Entries, OddEntryTest,
    ::testing::Values(OddEntry{"SymbolicLinkLoop", [](auto& entry) { fs::create_symlink("x.bmp", entry); }},
                      // The other link's name does not match "*.bmp", so x.bmp alone is listed.
                      OddEntry{"SymbolicLinkCycleOfTwo",
                               [](auto& entry) {
                                   fs::create_symlink("y.link", entry);
                                   fs::create_symlink("x.bmp", entry.parent_path() / "y.link");
                               }},
                      OddEntry{"DanglingSymbolicLink", [](auto& entry) { fs::create_symlink("nowhere.bmp", entry); }},
                      OddEntry{"SymbolicLinkToAFolder",
                               [](auto& entry) {
                                   fs::create_directory(entry.parent_path() / "folder");
                                   fs::create_symlink("folder", entry);
                               }},
                      OddEntry{"Fifo", [](auto& entry) { makeFifo(entry); }}),
    [](const auto& row) { return std::string(row.param.label); });

// Names that a shell, a terminal or a text encoding would trip over reach the file system as
// they stand, and the .jpg keeps every byte of them.
struct AwkwardName {
    const char* label;
    const char* name;
};

void PrintTo(const AwkwardName& row, std::ostream* out)
{
    *out << row.label;
}

class AwkwardNameTest : public RunFaultTest, public ::testing::WithParamInterface<AwkwardName> {};

TEST_P(AwkwardNameTest, ConvertsUnderItsOwnName)
{
    writeBitmaps({GetParam().name});

    EXPECT_EQ(runOutcome(window), kFinished);
    const std::string jpeg = test::jpegNameFor(GetParam().name);
    EXPECT_THAT(test::entriesInDirectoryOrder(out), ::testing::ElementsAre(jpeg));
    EXPECT_TRUE(test::looksLikeJpeg(out / jpeg));
}

INSTANTIATE_TEST_SUITE_P(
    Names, AwkwardNameTest,
    ::testing::Values(AwkwardName{"Spaces", " two  spaces .bmp"}, AwkwardName{"SingleQuote", "it's.bmp"},
                      AwkwardName{"DoubleQuotes", "\"quoted\".bmp"}, AwkwardName{"LeadingDash", "-rf.bmp"},
                      AwkwardName{"DoubleDash", "--help.bmp"}, AwkwardName{"Newline", "two\nlines.bmp"},
                      AwkwardName{"Tab", "tab\there.bmp"}, AwkwardName{"ShellWords", "$(reboot);`id`|&.bmp"},
                      AwkwardName{"Wildcards", "*?[a].bmp"}, AwkwardName{"Backslash", "back\\slash.bmp"},
                      AwkwardName{"Latin1Byte", "caf\xe9.bmp"}, AwkwardName{"LoneContinuationByte", "\x80.bmp"},
                      AwkwardName{"TruncatedUtf8Sequence", "\xe2\x82.bmp"},
                      AwkwardName{"ControlCharacters", "\x1b[31mred\x07.bmp"}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(RunFaultTest, AwkwardFolderNamesAreUsedAsTheyStand)
{
    const fs::path source = root / "-in \"x\"\nit's";
    const fs::path target = root / "--out \xff $(id)";
    fs::create_directories(source);
    fs::create_directories(target);
    test::writeSmallBitmap(source / "a.bmp");
    window.sourceFolder = source.string();
    window.targetFolder = target.string();

    EXPECT_EQ(runOutcome(window), kFinished);
    EXPECT_TRUE(test::looksLikeJpeg(target / "a.jpg"));
}

bool liftFileSizeLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string readText(const fs::path& path)
{
    const auto bytes = test::fileBytes(path);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> found;
    std::size_t begin = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
        found.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    found.push_back(text.substr(begin));
    return found;
}

// A 24-bit bitmap of a photo-like picture, whose JPEG file takes some tens of kilobytes.
void writePhotoBitmap(const fs::path& path, int side)
{
    const std::vector<std::uint8_t> bgr = test::photoLikeBgr(side, side);
    test::BmpRecipe recipe;
    recipe.width = side;
    recipe.height = side;
    for (int y = 0; y < side; ++y) {
        std::vector<std::uint32_t>& row = recipe.rows.emplace_back();
        for (int x = 0; x < side; ++x) {
            const std::uint8_t* pixel = bgr.data() + (static_cast<std::size_t>(y) * side + x) * 3;
            row.push_back(static_cast<std::uint32_t>(pixel[2] << 16 | pixel[1] << 8 | pixel[0]));
        }
    }
    const std::vector<std::uint8_t> bytes = test::buildBmp(recipe);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(RunFaultTest, FullDiskInTheMiddleOfAFileKeepsTheEarlierFileAndLeavesNoPartOfTheNewOne)
{
    writeBitmaps({"a.bmp", "c.bmp"});
    writePhotoBitmap(in / "b.bmp", 384); // its JPEG file outgrows the limit; the small ones fit
    const auto order = test::entriesInDirectoryOrder(in);
    writeText(out / "b.jpg", "earlier");
    const fs::path cleanedUp = root / "after";
    fs::create_directories(cleanedUp);
    const fs::path report = root / "report";

    const test::ChildEnd end = test::runInChild(
        [&] {
            test::RecordingWindow child;
            child.sourceFolder = in.string();
            child.targetFolder = out.string();
            const std::string full = runOutcome(child);
            // Room again: the same process converts the folder.
            const bool lifted = liftFileSizeLimit();
            child.targetFolder = cleanedUp.string();
            const std::string after = lifted ? runOutcome(child) : "the limit stayed";
            writeText(report, full + "\n" + after);
            return 0;
        },
        {.addressSpaceBytes = {}, .fileSizeBytes = 4096});

    ASSERT_TRUE(end.exited && end.exitCode == 0)
        << "the child ended with " << end.exitCode << ", signal " << end.signalNumber;
    const std::vector<std::string> outcome = lines(readText(report));
    ASSERT_EQ(outcome.size(), 2U);
    EXPECT_EQ(outcome[0], "Stream write error");
    EXPECT_EQ(outcome[1], kFinished);
    const std::size_t failedAt =
        static_cast<std::size_t>(std::find(order.begin(), order.end(), "b.bmp") - order.begin());
    std::vector<std::string> expected = jpegNamesFor(firstNames(order, failedAt));
    expected.push_back("b.jpg");
    EXPECT_THAT(test::entriesInDirectoryOrder(out), UnorderedElementsAreArray(expected));
    EXPECT_EQ(readText(out / "b.jpg"), "earlier");
    EXPECT_THAT(test::entriesInDirectoryOrder(cleanedUp), UnorderedElementsAreArray(jpegNamesFor(order)));
}

// Permission bits bind everyone but the superuser, so as root the child gives up its rights
// first; the folders are its own, made after it has, and lose their owner's write bit. It makes
// sure first that a folder without that bit really refuses it a new file.
TEST_F(RunFaultTest, TargetFolderTurningReadOnlyEndsTheRunAtTheNextFile)
{
    constexpr int cannotDropRights = 99;
    constexpr int notRefused = 98;
    const test::ReachableTempDir place;
    if (!place.dir())
        GTEST_SKIP() << place.whyNot();
    const fs::path base = fs::canonical(place.dir()->path());
    fs::permissions(base, fs::perms::all); // the child makes its folders here, whoever it runs as
    const fs::path source = base / "ro-in";
    const fs::path target = base / "ro-out";
    const fs::path report = base / "report";

    const test::ChildEnd end = test::runInChild([&] {
        if (!test::dropSuperuserRights())
            return cannotDropRights;
        fs::create_directories(source);
        fs::create_directories(target);
        const fs::path probe = base / "probe";
        fs::create_directories(probe);
        ::chmod(probe.c_str(), 0555);
        if (std::ofstream(probe / "file")) // a folder without write bits must refuse a new file
            return notRefused;
        std::uint32_t seed = 1;
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
            test::writeSmallBitmap(source / name, seed++);
        test::RecordingWindow child;
        child.sourceFolder = source.string();
        child.targetFolder = target.string();
        child.onProgress = [&](int position) {
            if (position == 1)
                ::chmod(target.c_str(), 0555);
        };
        const std::string readOnly = runOutcome(child);
        std::string written;
        for (const auto& name : test::entriesInDirectoryOrder(target))
            written += name + " ";
        ::chmod(target.c_str(), 0755);
        child.onProgress = nullptr;
        const std::string writable = runOutcome(child);
        writeText(report, readOnly + "\n" + written + "\n" + writable + "\n" + child.fileList.at(1));
        return 0;
    });

    if (end.exited && end.exitCode == cannotDropRights)
        GTEST_SKIP() << "the superuser cannot give up its rights here, and permission bits do not bind it";
    if (end.exited && end.exitCode == notRefused)
        GTEST_SKIP() << "permission bits do not bind " << (::geteuid() == 0 ? "nobody" : "this user")
                     << " here: it may make a file in a folder without write bits";
    ASSERT_TRUE(end.exited && end.exitCode == 0)
        << "the child ended with " << end.exitCode << ", signal " << end.signalNumber;
    const std::vector<std::string> outcome = lines(readText(report));
    ASSERT_EQ(outcome.size(), 4U);
    const std::string second = outcome[3];
    EXPECT_EQ(outcome[0], "Cannot create file " + (target / test::jpegNameFor(second)).string());
    // Only the first file's JPEG: no temporary file of the second was left behind.
    EXPECT_EQ(lines(outcome[1]).size(), 1U);
    EXPECT_THAT(outcome[1], ::testing::MatchesRegex("[abc]\\.jpg "));
    EXPECT_EQ(outcome[2], kFinished);
    EXPECT_EQ(test::entriesInDirectoryOrder(target).size(), 3U);
}

} // namespace
} // namespace tamblewick
