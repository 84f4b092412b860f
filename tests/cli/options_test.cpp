/*
 * Feeds argument lists to parseCommandLine and checks the parsed action and options, or the
 * UsageError thrown instead. Three tables drive parameterized tests: accepted lines with their
 * quality, jobs and folders, refused lines, and the switches of a batch run. Two plain tests at
 * the end cover the cap on the default job count and the lines that ask for help or version.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamblewick::cli {
namespace {

// Passed as the processor count, so it is the job count expected wherever a row names none. It
// differs from the counts the rows ask for (2, 3, 16, 256), so a parser that ignored -j could not
// pass by chance.
constexpr int processors = 4;

// The label becomes the end of the test's name, so it has to be unique within its table and made
// of letters, digits and underscores.
struct Accepted {
    const char* label;
    std::vector<std::string> arguments;
    int quality;
    int jobs;
    bool keepGoing;
    std::string source;
    std::string target;
};

class AcceptedCommandLineTest : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedCommandLineTest, GivesTheRunItsOptions)
{
    const auto& row = GetParam();
    const CommandLine parsed = parseCommandLine(row.arguments, processors);
    EXPECT_EQ(parsed.action, Action::Run);
    EXPECT_EQ(parsed.options.quality, row.quality);
    EXPECT_EQ(parsed.options.jobs, row.jobs);
    EXPECT_EQ(parsed.options.keepGoing, row.keepGoing);
    EXPECT_EQ(parsed.options.sourceFolder, row.source);
    EXPECT_EQ(parsed.options.targetFolder, row.target);
}

// A value may be attached or follow: -kj3 sets k and gives j the 3, while -kq takes the next
// argument, 12. After -- nothing is read as an option, so -q 9 -- --help -q yields quality 9 and
// the folders --help and -q. The rows at 1, 99 and 256 sit on the edges whose far sides, 0, 100
// and 257, are refused in the next table.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, AcceptedCommandLineTest,
    ::testing::Values(
        Accepted{"defaults", {"in", "out"}, 50, processors, false, "in", "out"},
        Accepted{"short_quality", {"-q", "75", "in", "out"}, 75, processors, false, "in", "out"},
        Accepted{"long_quality_lowest", {"--quality", "1", "in", "out"}, 1, processors, false, "in", "out"},
        Accepted{"long_quality_with_equals", {"--quality=99", "in", "out"}, 99, processors, false, "in", "out"},
        Accepted{"short_quality_attached", {"-q7", "in", "out"}, 7, processors, false, "in", "out"},
        Accepted{"jobs", {"-j", "2", "in", "out"}, 50, 2, false, "in", "out"},
        Accepted{"long_jobs", {"--jobs=16", "in", "out"}, 50, 16, false, "in", "out"},
        Accepted{"jobs_at_limit", {"-j", "256", "in", "out"}, 50, 256, false, "in", "out"},
        Accepted{"bundled_with_value", {"-kj3", "in", "out"}, 50, 3, true, "in", "out"},
        Accepted{"bundled_value_next", {"-kq", "12", "in", "out"}, 12, processors, true, "in", "out"},
        Accepted{"keep_going", {"-k", "in", "out"}, 50, processors, true, "in", "out"},
        Accepted{"long_keep_going", {"--keep-going", "in", "out"}, 50, processors, true, "in", "out"},
        Accepted{"options_after_folders", {"in", "out", "-q", "20"}, 20, processors, false, "in", "out"},
        Accepted{"empty_texts_kept", {"", ""}, 50, processors, false, "", ""},
        Accepted{"texts_unchanged", {" in/", "out\\"}, 50, processors, false, " in/", "out\\"},
        Accepted{"dash_folders_after_end", {"--", "-in", "-out"}, 50, processors, false, "-in", "-out"},
        Accepted{"option_names_after_end", {"-q", "9", "--", "--help", "-q"}, 9, processors, false, "--help", "-q"},
        Accepted{"lone_dash_is_a_folder", {"-", "out"}, 50, processors, false, "-", "out"},
        Accepted{"bytes_not_utf8", {"\xff", "\xfe"}, 50, processors, false, "\xff", "\xfe"}),
    [](const auto& row) { return std::string(row.param.label); });

struct Refused {
    const char* label;
    std::vector<std::string> arguments;
};

class RefusedCommandLineTest : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedCommandLineTest, IsAUsageError)
{
    // Another exception type fails the test too, so a number too long for an integer, as in
    // quality_huge, must surface as UsageError and not as a conversion error of the library.
    EXPECT_THROW(parseCommandLine(GetParam().arguments, processors), UsageError);
}

// Numbers are digits alone: a sign, a leading blank, a trailing letter or an empty text is
// refused. Without a -- before it, -in is taken for options and not for a folder. One unknown
// letter spoils a bundle, and the j of a final -rj finds no value. -n and --update exclude each
// other, bundled or not.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, RefusedCommandLineTest,
    ::testing::Values(
        Refused{"nothing", {}}, Refused{"one_folder", {"in"}}, Refused{"three_folders", {"a", "b", "c"}},
        Refused{"quality_zero", {"-q", "0", "in", "out"}}, Refused{"quality_hundred", {"-q", "100", "in", "out"}},
        Refused{"quality_not_a_number", {"-q", "5x", "in", "out"}},
        Refused{"quality_signed", {"-q", "+5", "in", "out"}},
        Refused{"quality_negative", {"--quality=-5", "in", "out"}}, Refused{"quality_blank", {"-q", " 5", "in", "out"}},
        Refused{"quality_empty", {"--quality=", "in", "out"}}, Refused{"quality_missing", {"in", "out", "-q"}},
        Refused{"quality_huge", {"-q", "99999999999999999999", "in", "out"}},
        Refused{"jobs_zero", {"-j", "0", "in", "out"}}, Refused{"jobs_not_a_number", {"--jobs", "many", "in", "out"}},
        Refused{"jobs_huge", {"-j", "99999999999", "in", "out"}},
        Refused{"unknown_long_option", {"--fast", "in", "out"}}, Refused{"unknown_short_option", {"-x", "in", "out"}},
        Refused{"jobs_above_limit", {"-j", "257", "in", "out"}}, Refused{"dash_folder_without_end", {"-in", "out"}},
        Refused{"bundle_with_unknown_letter", {"-rx", "in", "out"}},
        Refused{"bundle_value_missing", {"in", "out", "-rj"}},
        Refused{"no_clobber_and_update", {"-n", "--update", "in", "out"}},
        Refused{"update_and_no_clobber_bundled", {"-un", "in", "out"}},
        Refused{"flag_with_value", {"--recursive=yes", "in", "out"}}),
    [](const auto& row) { return std::string(row.param.label); });

// Holds no folders because the test fixes them as in and out, which a new row has to use too.
struct Batch {
    const char* label;
    std::vector<std::string> arguments;
    bool recursive;
    bool preserveTimes;
    Overwrite overwrite;
    bool dryRun;
    bool verbose;
    bool keepDensity;
};

class BatchOptionsTest : public ::testing::TestWithParam<Batch> {};

TEST_P(BatchOptionsTest, SetsWhatTheyName)
{
    const auto& row = GetParam();
    const RunOptions options = parseCommandLine(row.arguments, processors).options;
    EXPECT_EQ(options.recursive, row.recursive);
    EXPECT_EQ(options.preserveTimes, row.preserveTimes);
    EXPECT_EQ(options.overwrite, row.overwrite);
    EXPECT_EQ(options.dryRun, row.dryRun);
    EXPECT_EQ(options.verbose, row.verbose);
    EXPECT_EQ(options.keepDensity, row.keepDensity);
    EXPECT_EQ(options.sourceFolder, "in");
    EXPECT_EQ(options.targetFolder, "out");
}

// Naming the same overwrite choice twice is fine: --no-clobber with -n still gives
// Overwrite::Never, whereas two different choices are refused in the table above.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, BatchOptionsTest,
    ::testing::Values(
        Batch{"none", {"in", "out"}, false, false, Overwrite::Replace, false, false, false},
        Batch{"bundled", {"-rpv", "in", "out"}, true, true, Overwrite::Replace, false, true, false},
        Batch{"long",
              {"--recursive", "--preserve-times", "--update", "--dry-run", "--verbose", "--keep-density", "in", "out"},
              true,
              true,
              Overwrite::IfOlder,
              true,
              true,
              true},
        Batch{"no_clobber", {"-n", "in", "out"}, false, false, Overwrite::Never, false, false, false},
        Batch{"long_no_clobber_twice",
              {"--no-clobber", "-n", "in", "out"},
              false,
              false,
              Overwrite::Never,
              false,
              false,
              false},
        Batch{"update_bundled", {"-ru", "in", "out"}, true, false, Overwrite::IfOlder, false, false, false}),
    [](const auto& row) { return std::string(row.param.label); });

// Without the cap, the default on such a machine would be 1024 jobs, more than -j itself accepts.
TEST(CommandLineTest, ManyProcessorsStillMeanAtMost256Jobs)
{
    EXPECT_EQ(parseCommandLine(std::vector<std::string>{"in", "out"}, 1024).options.jobs, 256);
}

// Help and version need no folders, so an otherwise incomplete line is accepted, and h also counts
// inside a bundle. In -q 0 --version the bad quality comes first and throws before --version can
// take effect.
TEST(CommandLineTest, HelpAndVersionWinOverTheFolders)
{
    EXPECT_EQ(parseCommandLine(std::vector<std::string>{"--help"}, 1).action, Action::Help);
    EXPECT_EQ(parseCommandLine(std::vector<std::string>{"-h"}, 1).action, Action::Help);
    EXPECT_EQ(parseCommandLine(std::vector<std::string>{"-rh"}, 1).action, Action::Help);
    EXPECT_EQ(parseCommandLine(std::vector<std::string>{"in", "--version"}, 1).action, Action::Version);
    EXPECT_THROW(parseCommandLine(std::vector<std::string>{"-q", "0", "--version"}, 1), UsageError)
        << "a wrong option before it is still refused";
}

} // namespace
} // namespace tamblewick::cli
