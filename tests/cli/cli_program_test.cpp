/*
 * Runs the command-line program as a child process on small generated bitmaps and checks its exit
 * status, both output streams and the files left in the target folder. The expected statuses are 0
 * for a finished run, 1 for a run that ended or reported an error, and 2 for a command line that
 * was refused. Tests that depend on which file fails first record the directory order once the
 * sources are in place, and expect the program to follow it. The last two tests call the command
 * line in-process instead, because there the console can be declared a terminal.
 */
#include "cli/command_line.h"
#include "cli_folders.h"
#include "platform/current_directory.h"
#include "support/jpeg_inspect.h"
#include "support/run_folders.h"
#include "support/run_texts.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

class CliProgramTest : public ::testing::Test {
protected:
    // The macro holds an empty path when the program was not built. Skipping here keeps the test
    // body from starting, so no test tries to launch an empty path.
    void SetUp() override
    {
        if (std::string(TAMBLEWICK_CLI).empty())
            GTEST_SKIP() << "tamblewick-cli is not built in this configuration";
    }

    // The run's logs go to a folder of their own, so that nothing but the test's own folders and
    // the program's output appears below `root`.
    test::TempDir temp;
    test::TempDir logs;
    // Resolved once, so that paths built from it match those in the program's messages even when
    // the temporary folder is reached through a symbolic link. It must stay below `temp`, since
    // members are initialised in the order of declaration.
    const fs::path root = fs::canonical(temp.path());

    // Creates the folder with its missing parents and returns its absolute path. A folder that
    // already exists keeps its contents, so a test may call this just to get the path.
    fs::path folder(const fs::path& relative) const
    {
        fs::create_directories(root / relative);
        return root / relative;
    }

    // Returns the names in number order, which need not be the order in which the directory lists
    // them. A test that depends on the processing order must ask the directory instead. Each file
    // gets a different second argument, from 1 to `count`.
    static std::vector<std::string> writeBitmaps(const fs::path& where, int count, const std::string& stem = "picture")
    {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            names.push_back(stem + std::to_string(i) + ".bmp");
            test::writeSmallBitmap(where / names.back(), static_cast<std::uint32_t>(i + 1));
        }
        return names;
    }

    // The program starts in `root`, so arguments such as "in" and "out" mean the folders the test
    // made there. Without a limit the size of written files is left alone.
    test::ProgramResult run(const std::vector<std::string>& arguments, std::optional<rlim_t> fileSizeLimit = {}) const
    {
        return test::runProgram(TAMBLEWICK_CLI, arguments, {root, logs.path(), fileSizeLimit});
    }
};

TEST_F(CliProgramTest, VersionAndHelpGoToStandardOutput)
{
    const auto version = run({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, "Tamblewick 1.0\n");
    EXPECT_THAT(version.err, IsEmpty());

    const auto help = run({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    // With a start position of 0, `rfind` can match only at index 0, so this is a test for a
    // prefix: the text after the first line may change freely.
    EXPECT_EQ(help.out.rfind("Usage: tamblewick-cli [OPTION]... SOURCE TARGET\n", 0), 0u);
    EXPECT_THAT(help.err, IsEmpty());
}

// One refused command line. The label becomes part of the test's name, so it has to be unique and
// made of letters, digits and underscores.
struct Usage {
    const char* label;
    std::vector<std::string> arguments;
    const char* reason;
};

class CliUsageTest : public CliProgramTest, public ::testing::WithParamInterface<Usage> {};

TEST_P(CliUsageTest, ExitsWithTwoAndSaysWhy)
{
    // Both folders exist and a bitmap is waiting, so the command line is the only thing to object
    // to. If the program accepted it by mistake and converted the picture, the check for an empty
    // target folder would fail.
    writeBitmaps(folder("in"), 1);
    folder("out");
    const auto result = run(GetParam().arguments);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_THAT(result.out, IsEmpty());
    EXPECT_THAT(result.err, HasSubstr(GetParam().reason));
    EXPECT_THAT(result.err, HasSubstr("Usage: tamblewick-cli"));
    EXPECT_THAT(test::entriesInDirectoryOrder(root / "out"), IsEmpty());
}

// The number rows sit just outside the accepted ranges: 0 and 100 around 1 to 99, 0 and 257 around
// 1 to 256. "5x" makes sure that a leading digit is not enough, and the row with -q at the end
// leaves the option nothing to take as its value. The conflict between -n and -u is tried both as
// separate options and inside a bundle.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, CliUsageTest,
    ::testing::Values(Usage{"no_folders", {}, "a source and a target folder are needed"},
                      Usage{"quality_zero", {"-q", "0", "in", "out"}, "from 1 to 99, not \"0\""},
                      Usage{"quality_hundred", {"--quality", "100", "in", "out"}, "not \"100\""},
                      Usage{"quality_5x", {"-q", "5x", "in", "out"}, "not \"5x\""},
                      Usage{"quality_missing", {"in", "out", "-q"}, "option -q needs a value"},
                      Usage{"jobs_zero", {"-j", "0", "in", "out"}, "from 1 to 256, not \"0\""},
                      Usage{"jobs_above_limit", {"-j", "257", "in", "out"}, "from 1 to 256, not \"257\""},
                      Usage{"no_clobber_with_update", {"-n", "-u", "in", "out"}, "cannot be used together"},
                      Usage{"bundled_no_clobber_update", {"-rnu", "in", "out"}, "cannot be used together"},
                      Usage{"dash_folder_is_an_option", {"-in", "out"}, "unknown option -in"}),
    [](const auto& row) { return std::string(row.param.label); });

// One pair of folders that parses as a command line but cannot be run, with the message expected
// for it.
struct Finding {
    const char* label;
    const char* source; // "" stays empty; others below the temporary folder
    const char* target;
    std::string_view message;
};

class CliFindingTest : public CliProgramTest, public ::testing::WithParamInterface<Finding> {};

TEST_P(CliFindingTest, ShowsTheRunsMessageAndExitsWithOne)
{
    writeBitmaps(folder("in"), 1);
    folder("out");
    folder("empty");
    // An empty name has to reach the program as an empty argument. Joined to `root` it would name
    // the temporary folder itself, which exists, and the rows for empty folders would test
    // something else.
    const auto text = [&](const char* given) { return *given ? (root / given).string() : std::string(); };
    const auto result = run({text(GetParam().source), text(GetParam().target)});
    EXPECT_EQ(result.exitStatus, 1);
    // Compared whole, so these messages come without the "tamblewick-cli: " prefix that errors
    // about a single file carry.
    EXPECT_EQ(result.err, std::string(GetParam().message) + "\n");
    EXPECT_THAT(result.out, IsEmpty());
}

// The first row leaves both folders empty and expects the message about the source, which fixes
// the order of the checks: source before target.
INSTANTIATE_TEST_SUITE_P(Checks, CliFindingTest,
                         ::testing::Values(Finding{"both_empty", "", "", test::run_texts::noSourceFolder},
                                           Finding{"target_empty", "in", "", test::run_texts::noTargetFolder},
                                           Finding{"target_missing", "in", "missing", test::run_texts::badTargetFolder},
                                           Finding{"source_missing", "missing", "out",
                                                   test::run_texts::badSourceFolder},
                                           Finding{"no_bitmaps", "empty", "out", test::run_texts::noBitmapsFound}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST_F(CliProgramTest, FinishedRunIsQuietAndKeepsNameBytes)
{
    // The bytes 0xFF and 0xFE never occur in valid UTF-8, so a program that converted names to
    // text and back would lose or change them. The upper-case extension also has to be recognised
    // as a bitmap.
    const fs::path in = folder("in \xff");
    const fs::path out = folder("out");
    auto names = writeBitmaps(in, 3);
    test::writeSmallBitmap(in / "\xfe\xff.BMP");
    names.emplace_back("\xfe\xff.BMP");

    const auto result = run({in.string(), out.string()});

    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_THAT(result.err, IsEmpty()) << "no progress line when standard error is no terminal";
    EXPECT_THAT(result.out, IsEmpty());
    std::vector<std::string> expected;
    for (const auto& name : names)
        expected.push_back(test::jpegNameFor(name));
    // Compared without order, because a directory may list its entries in a different order from
    // the one in which they were created.
    EXPECT_THAT(test::entriesInDirectoryOrder(out), UnorderedElementsAreArray(expected));
}

TEST_F(CliProgramTest, QualityReachesTheEncoder)
{
    writeBitmaps(folder("in"), 1);
    // Converts the same picture with the given options and returns the first quantization table of
    // the result. The target folder is removed and made again each time, so the JPEG examined
    // cannot be left over from the previous call.
    const auto firstLuminanceValues = [&](const std::vector<std::string>& quality) {
        fs::remove_all(root / "out");
        folder("out");
        std::vector<std::string> arguments = quality;
        arguments.insert(arguments.end(), {(root / "in").string(), (root / "out").string()});
        EXPECT_EQ(run(arguments).exitStatus, 0);
        const auto layout = test::inspectJpeg(test::fileBytes(root / "out" / "picture0.jpg"));
        // A missing table becomes 64 zeros, which fail both checks below, where reading an absent
        // value would throw.
        return layout.quantizationTables[0].value_or(std::array<int, 64>{});
    };
    EXPECT_EQ(firstLuminanceValues({})[0], 16) << "quality 50 keeps the standard table";
    // In the usual scaling quality 1 means 5000 percent. Even the smallest entry of the standard
    // luminance table, 10, then becomes 500 and is cut to 255, the most an 8-bit table can hold,
    // so all 64 values are equal.
    const auto lowest = firstLuminanceValues({"-q", "1"});
    EXPECT_TRUE(std::all_of(lowest.begin(), lowest.end(), [](int value) { return value == 255; }));
}

TEST_F(CliProgramTest, ErrorEndsTheRunWithTheErrorBoxText)
{
    // A folder named like a bitmap is listed as a source but cannot be read as a file. Unlike a
    // file without read permission, this also fails for the superuser.
    fs::create_directories(root / "in" / "x.bmp");
    const auto result = run({(root / "in").string(), folder("out").string()});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "tamblewick-cli: x.bmp: Cannot open file x.bmp.\n");
}

TEST_F(CliProgramTest, EndOfOptionsLetsFoldersBeginWithADash)
{
    // Both relative folders are taken from the starting folder.
    const auto names = writeBitmaps(folder("-in"), 2);
    folder("-out");

    // Without "--" the first folder is taken for an unknown option, hence status 2. The second run
    // differs by the marker that ends the options, and shows that options before it still count.
    EXPECT_EQ(run({"-in", "-out"}).exitStatus, 2);
    const auto result = run({"-q", "60", "--", "-in", "-out"});

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    for (const auto& name : names)
        EXPECT_TRUE(test::looksLikeJpeg(root / "-out" / test::jpegNameFor(name))) << name;
}

TEST_F(CliProgramTest, AnyNumberOfJobsWritesTheSameBytes)
{
    std::vector<fs::path> sources{folder("generated")};
    writeBitmaps(sources[0], 9);
    // The sample bitmaps are optional: where the folder is absent, only the generated ones are
    // compared.
    const fs::path suite = fs::path(TAMBLEWICK_BMPSUITE_DIR) / "g";
    if (fs::is_directory(suite))
        sources.push_back(suite);

    for (const auto& source : sources) {
        std::vector<fs::path> outputs;
        for (const char* jobs : {"1", "2", "3"}) {
            outputs.push_back(root / ("out-" + source.filename().string() + "-" + jobs));
            fs::create_directories(outputs.back());
            const auto result = run({"-j", jobs, source.string(), outputs.back().string()});
            // Has to stop the test rather than just record a failure, since the comparisons below
            // use the results of all three runs.
            ASSERT_EQ(result.exitStatus, 0) << source << " -j" << jobs << ": " << result.err;
        }
        const auto written = test::entriesInDirectoryOrder(outputs[0]);
        EXPECT_FALSE(written.empty());
        for (const auto& name : written) {
            const auto reference = test::fileBytes(outputs[0] / name);
            // An empty output file is accepted here as well as a JPEG, as long as the other two
            // runs also left it empty.
            EXPECT_TRUE(test::looksLikeJpeg(outputs[0] / name) || reference.empty()) << name;
            EXPECT_EQ(test::fileBytes(outputs[1] / name), reference) << source << " " << name << " at -j2";
            EXPECT_EQ(test::fileBytes(outputs[2] / name), reference) << source << " " << name << " at -j3";
        }
        // The loop above looks up only names written by the single-job run. Equal counts rule out
        // extra files in the other two folders.
        EXPECT_EQ(test::entriesInDirectoryOrder(outputs[1]).size(), written.size());
        EXPECT_EQ(test::entriesInDirectoryOrder(outputs[2]).size(), written.size());
    }
}

// A folder with good bitmaps and three folders named like bitmaps, which cannot be opened.
class CliFailingFilesTest : public CliProgramTest {
protected:
    // Leaves eleven entries in the source folder, eight good and three that fail. The listing is
    // taken after the last of them is created, because a new entry may change the directory's
    // order.
    void SetUp() override
    {
        CliProgramTest::SetUp();
        writeBitmaps(folder("in"), 8);
        for (const char* name : {"d1.bmp", "d2.bmp", "d3.bmp"})
            fs::create_directory(root / "in" / name);
        order = test::entriesInDirectoryOrder(root / "in");
        // Picks the failing names out of the listing rather than from the array above, so that
        // `folders[0]` is the one the program meets first, whichever of the three that is.
        for (const auto& name : order)
            if (fs::is_directory(root / "in" / name))
                folders.push_back(name);
        folder("out");
    }

    std::vector<std::string> order;
    std::vector<std::string> folders; // in list order
};

TEST_F(CliFailingFilesTest, TwoJobsReportTheFirstFailingFileInListOrder)
{
    const auto result = run({"-j", "2", (root / "in").string(), (root / "out").string()});

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "tamblewick-cli: " + folders[0] + ": Cannot open file " + folders[0] + ".\n");
    // Files before the failure must be complete even though two jobs run at once. Nothing is asked
    // of later files, which the other job may or may not have finished. If the failing entry is
    // listed first, the loop has nothing to check.
    const auto first = std::find(order.begin(), order.end(), folders[0]);
    for (auto name = order.begin(); name != first; ++name)
        EXPECT_TRUE(test::looksLikeJpeg(root / "out" / test::jpegNameFor(*name)))
            << *name << " comes before the failure";
}

TEST_F(CliFailingFilesTest, KeepGoingConvertsTheRestAndReportsEachFailure)
{
    const auto result = run({"-k", "-j", "2", (root / "in").string(), (root / "out").string()});

    EXPECT_EQ(result.exitStatus, 1);
    // The messages are expected in list order, not in the order in which the two jobs come upon
    // the failures.
    std::string expected;
    for (const auto& name : folders)
        expected += "tamblewick-cli: " + name + ": Cannot open file " + name + ".\n";
    EXPECT_EQ(result.err, expected);
    EXPECT_EQ(test::entriesInDirectoryOrder(root / "out").size(), 8u);
}

TEST_F(CliFailingFilesTest, DryRunReportsWhatKeepGoingWouldAndWritesNothing)
{
    // The dry run goes first, while the target folder is still empty, so it cannot take its answer
    // from files the real run wrote. The target is given as a relative name because the parsing
    // below looks for "out/".
    const auto dry = run({"--dry-run", "-k", (root / "in").string(), "out"});
    const auto real = run({"-k", (root / "in").string(), "out"});

    EXPECT_EQ(dry.exitStatus, 1);
    EXPECT_EQ(dry.err, real.err);
    std::vector<std::string> foretold;
    std::istringstream lines(dry.out);
    // The separator " -> out/" is 8 characters long, so a line ending in " -> out/picture0.jpg"
    // yields "picture0.jpg".
    for (std::string line; std::getline(lines, line);)
        foretold.push_back(line.substr(line.find(" -> out/") + 8));
    EXPECT_THAT(foretold, UnorderedElementsAreArray(test::entriesInDirectoryOrder(root / "out")));
    EXPECT_EQ(foretold.size(), 8u) << dry.out;
}

TEST_F(CliProgramTest, FullDiskEndsTheRunAndKeepsTheEarlierFile)
{
    writeBitmaps(folder("in"), 1);
    std::ofstream(folder("out") / "picture0.jpg") << "earlier";

    // A file-size limit stands in for the full disk. 64 bytes cannot hold a JPEG: a single 8-bit
    // quantization table with its marker, length and number already takes 2 + 2 + 1 + 64 = 69.
    // Going over such a limit raises SIGXFSZ, which kills a process by default, so status 1 also
    // shows that the program outlives it.
    const auto result = run({(root / "in").string(), (root / "out").string()}, rlim_t{64});

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "tamblewick-cli: picture0.bmp: Stream write error.\n");
    // The single entry shows that no partial or temporary file stays behind, and its old contents
    // show that the failed write never touched the earlier picture.
    EXPECT_THAT(test::entriesInDirectoryOrder(root / "out"), ElementsAreArray({"picture0.jpg"}));
    EXPECT_EQ(test::readWhole(root / "out" / "picture0.jpg"), "earlier");
}

TEST_F(CliProgramTest, UncreatableOutputFileEndsTheRunWithItsPath)
{
    writeBitmaps(folder("in"), 1);
    // A folder occupies the name of the output file, so the file cannot be created there, whoever
    // runs the program.
    fs::create_directories(root / "out" / "picture0.jpg");

    const auto result = run({(root / "in").string(), (root / "out").string()});

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              "tamblewick-cli: picture0.bmp: Cannot create file " + (root / "out" / "picture0.jpg").string() + ".\n");
}

// Permissions: the folders are the test's own and lose their owner's bits, which binds a normal
// user; as root the program runs as nobody, whom the other bits bind. Each test first makes sure
// that the user the program runs as is really refused what the test takes away.
class CliPermissionTest : public test::CliReachableFolderTest {
protected:
    // The base class may skip the test, but that returns only from its own SetUp, so the flag has
    // to be checked before anything is built on its folders.
    void SetUp() override
    {
        CliReachableFolderTest::SetUp();
        if (IsSkipped())
            return;
        writeBitmaps(root / "in", 3);
        // Readable by whoever the program runs as.
        fs::permissions(root / "in", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        order = test::entriesInDirectoryOrder(root / "in");
        fs::create_directories(root / "out");
    }

    static void writeBitmaps(const fs::path& where, int count)
    {
        fs::create_directories(where);
        for (int i = 0; i < count; ++i)
            test::writeSmallBitmap(where / (std::string("picture") + std::to_string(i) + ".bmp"),
                                   static_cast<std::uint32_t>(i + 1));
    }

    // Open to the program whoever it runs as.
    void makeTargetWritable() const { fs::permissions(root / "out", fs::perms::all); }

    // `index` counts in the order of the source listing, so 0 is the output of the first file
    // converted. An index past the end throws instead of giving a wrong path.
    fs::path jpegOf(std::size_t index) const { return root / "out" / test::jpegNameFor(order.at(index)); }

    std::vector<std::string> order;
};

TEST_F(CliPermissionTest, ReadOnlyTargetFolderEndsTheRunAtTheFirstFileAndChangesNothing)
{
    // Written while the folder still has its write bits; afterwards its owner could no longer
    // create the file either.
    std::ofstream(root / "out" / "older.jpg") << "earlier";
    fs::permissions(root / "out",
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
    if (const auto why = test::refusalMissing(test::limitedUserMayCreateIn(root / "out"),
                                              "make a file in a folder without write bits"))
        GTEST_SKIP() << *why;

    const auto result = run({(root / "in").string(), (root / "out").string()});
    // Given back before the checks, because deleting the folder's entries later needs write
    // permission on the folder.
    fs::permissions(root / "out", fs::perms::all);

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "tamblewick-cli: " + order[0] + ": Cannot create file " + jpegOf(0).string() + ".\n");
    EXPECT_THAT(test::entriesInDirectoryOrder(root / "out"), ElementsAreArray({"older.jpg"}));
    EXPECT_EQ(test::readWhole(root / "out" / "older.jpg"), "earlier");
}

TEST_F(CliPermissionTest, ReadOnlyEarlierFileEndsTheRunThere)
{
    makeTargetWritable();
    const fs::path earlier = jpegOf(1);
    std::ofstream(earlier) << "earlier";
    // No probe here: the program leaves a file without write bits alone itself, even when the
    // system would let it write there.
    fs::permissions(earlier, fs::perms::owner_read | fs::perms::others_read);

    // One job, so that no later file is already under way when the second one fails.
    const auto result = run({"-j", "1", (root / "in").string(), (root / "out").string()});

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "tamblewick-cli: " + order[1] + ": Cannot create file " + earlier.string() + ".\n");
    EXPECT_EQ(test::readWhole(earlier), "earlier");
    EXPECT_TRUE(test::looksLikeJpeg(jpegOf(0)));
    EXPECT_FALSE(fs::exists(jpegOf(2)));
    // The two entries are the first picture's JPEG and the read-only file that was there before.
    EXPECT_EQ(test::entriesInDirectoryOrder(root / "out").size(), 2u) << "no temporary file is left";
}

TEST_F(CliPermissionTest, UnreadableFileEndsTheRunAtIt)
{
    makeTargetWritable();
    fs::permissions(root / "in" / order[1], fs::perms::none);
    if (const auto why =
            test::refusalMissing(test::limitedUserMayRead(root / "in" / order[1]), "read a file without read bits"))
        GTEST_SKIP() << *why;

    // With one job the files are taken strictly one after another, so exactly the first one is
    // finished when the second fails.
    const auto result = run({"-j", "1", (root / "in").string(), (root / "out").string()});

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "tamblewick-cli: " + order[1] + ": Cannot open file " + order[1] + ".\n");
    EXPECT_TRUE(test::looksLikeJpeg(jpegOf(0)));
    EXPECT_THAT(test::entriesInDirectoryOrder(root / "out"), ElementsAreArray({test::jpegNameFor(order[0])}));
}

// In-process, to see what a terminal would get.
TEST(CliProgressTest, TerminalGetsALineThatIsWipedAtTheEnd)
{
    // The run shares this process's current directory. Declared first, the guard is destroyed
    // last, after the temporary folder is gone.
    const CurrentDirectoryGuard restoreDirectory;
    const test::TempDir temp;
    fs::create_directories(temp.path() / "in");
    fs::create_directories(temp.path() / "out");
    for (std::uint32_t i = 0; i < 3; ++i)
        test::writeSmallBitmap(temp.path() / "in" / (std::string("p") + std::to_string(i) + ".bmp"), i + 1);
    const std::vector<std::string> arguments{(temp.path() / "in").string(), (temp.path() / "out").string()};

    // Both passes use the same folders, so the second one writes over the JPEGs of the first.
    for (const bool terminal : {true, false}) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(cli::runCommandLine(arguments, cli::Console{out, err, terminal, 80}, 2), cli::exitFinished);
        if (terminal) {
            // The line starts with a carriage return, so each drawing replaces the one before.
            // Ending on a carriage return without any newline leaves the cursor at the start of
            // the same line, ready for whatever the shell prints next.
            EXPECT_THAT(err.str(), HasSubstr("\r[####################] 3/3"));
            EXPECT_EQ(err.str().back(), '\r');
            EXPECT_EQ(err.str().find('\n'), std::string::npos);
        } else {
            EXPECT_THAT(err.str(), IsEmpty());
        }
    }
}

TEST(CliProgressTest, MessageStartsOnAWipedLine)
{
    const CurrentDirectoryGuard restoreDirectory;
    const test::TempDir temp;
    fs::create_directories(temp.path() / "in");
    std::ostringstream out;
    std::ostringstream err;
    const std::vector<std::string> arguments{(temp.path() / "in").string(), temp.path().string()};
    EXPECT_EQ(cli::runCommandLine(arguments, cli::Console{out, err, true, 80}, 2), cli::exitFailed);
    const std::string text = err.str();
    const std::string message = std::string(test::run_texts::noBitmapsFound) + "\n";
    // The sizes are unsigned: with a text shorter than the message the subtraction below would
    // wrap round and `substr` would throw, hiding the actual output.
    ASSERT_GE(text.size(), message.size());
    EXPECT_EQ(text.substr(text.size() - message.size()), message);
    const std::string before = text.substr(0, text.size() - message.size());
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.back(), '\r');
    // Takes what follows the last carriage return but one. If `before` were "x\r   \r", 6
    // characters long, the search would start at index 4, skip the final return and find the one
    // at index 1, leaving three blanks and a return. Anything else in that stretch would be
    // progress text still showing under the message.
    const std::string wipe = before.substr(before.rfind('\r', before.size() - 2) + 1);
    EXPECT_EQ(wipe.find_first_not_of(" \r"), std::string::npos) << "the line was blanked before the message";
}

} // namespace
} // namespace tamblewick
