// --watch and --settle-time on the command line.

#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamblewick::cli {
namespace {

// Checks what the parser makes of --watch and --settle-time: the time is given in seconds and kept
// in whole milliseconds.
TEST(WatchOptions, WatchTakesTheSettlingTimeGivenOrTheDefaultAndReportsEveryFailure)
{
    // With --watch alone the settling time is the default, and keepGoing is set although no option
    // here asks for it.
    const std::vector<std::string> plain = {"--watch", "in", "out"};
    const CommandLine watched = parseCommandLine(plain, 4);
    EXPECT_TRUE(watched.options.watch);
    EXPECT_TRUE(watched.options.keepGoing);
    EXPECT_EQ(watched.options.settleMilliseconds, defaultSettleMilliseconds);

    // "-rn" is two short options in one word: recursive, and never overwriting. The value joined
    // by "=" may have a fraction: 0.25 seconds become 250.
    const std::vector<std::string> given = {"-rn", "--watch", "--settle-time=0.25", "in", "out"};
    const CommandLine settled = parseCommandLine(given, 4);
    EXPECT_EQ(settled.options.settleMilliseconds, 250);
    EXPECT_TRUE(settled.options.recursive);
    EXPECT_EQ(settled.options.overwrite, Overwrite::Never);
    // The same option with its value as the next argument: 3 seconds become 3000.
    const std::vector<std::string> whole = {"--watch", "--settle-time", "3", "in", "out"};
    EXPECT_EQ(parseCommandLine(whole, 4).options.settleMilliseconds, 3000);

    // The counterpart of the first case: without --watch, keepGoing stays false, so it was --watch
    // that set it.
    const std::vector<std::string> run = {"in", "out"};
    EXPECT_FALSE(parseCommandLine(run, 4).options.watch);
    EXPECT_FALSE(parseCommandLine(run, 4).options.keepGoing);
}

// Each parameter is one whole command line, program name left out.
class WatchUsageError : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(WatchUsageError, IsRefused)
{
    EXPECT_THROW(parseCommandLine(GetParam(), 4), UsageError);
}

// --dry-run excludes --watch in either order, and a settling time needs --watch. Refused as values
// are zero, a fourth decimal (finer than a millisecond), 3601, a point with no digit after it, and
// a negative number. In the last row the word after --settle-time is "in", which is no number.
INSTANTIATE_TEST_SUITE_P(Cases, WatchUsageError,
                         ::testing::Values(std::vector<std::string>{"--watch", "--dry-run", "in", "out"},
                                           std::vector<std::string>{"--dry-run", "--watch", "in", "out"},
                                           std::vector<std::string>{"--settle-time", "2", "in", "out"},
                                           std::vector<std::string>{"--watch", "--settle-time", "0", "in", "out"},
                                           std::vector<std::string>{"--watch", "--settle-time", "1.2345", "in", "out"},
                                           std::vector<std::string>{"--watch", "--settle-time", "3601", "in", "out"},
                                           std::vector<std::string>{"--watch", "--settle-time", "2.", "in", "out"},
                                           std::vector<std::string>{"--watch", "--settle-time", "-1", "in", "out"},
                                           std::vector<std::string>{"--watch", "--settle-time", "in", "out"}));

} // namespace
} // namespace tamblewick::cli
