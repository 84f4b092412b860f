/*
 * Tests how an address becomes the argument of an external opener and how that opener is started.
 * The table-driven part calls handOffTarget directly. The rest starts a small shell script through
 * DesktopShellHandOff and waits for the file in which the script records its arguments. The script
 * works independently of the test, so results are polled for with a time limit instead of being
 * read at once.
 */
#include "platform/shell_execute.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct TargetCase {
    const char* name;
    const char* address;
    const char* expected;
};

class HandOffTargetTest : public testing::TestWithParam<TargetCase> {};

TEST_P(HandOffTargetTest, GivesTheHandlerAnAddressItCanOpen)
{
    EXPECT_EQ(handOffTarget(GetParam().address), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, HandOffTargetTest,
    testing::Values(TargetCase{"BareHost", "tamblewick.example.com", "http://tamblewick.example.com"},
                    TargetCase{"MailTo", "mailto:someone@example.com", "mailto:someone@example.com"},
                    TargetCase{"WithScheme", "https://example.com/a", "https://example.com/a"},
                    TargetCase{"LeadingHyphenIsNoOption", "--help", "http://--help"},
                    TargetCase{"ColonAfterDigitIsNoScheme", "1host:80", "http://1host:80"},
                    TargetCase{"ShellCharactersStayText", "a.example;touch x", "http://a.example;touch x"}),
    [](const testing::TestParamInfo<TargetCase>& row) { return std::string(row.param.name); });

// A stand-in opener: a small script that writes its argument count and arguments to a file.
class RecordingOpener : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time apart. Removing the folder
        // first clears what an earlier process with the same id may have left.
        folder_ = fs::temp_directory_path() / (std::string("tamblewick-shell-") + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        script_ = folder_ / "opener";
        // The script writes to a ".part" file and renames it only when complete, so a reader that
        // sees ".out" sees all of it. The first line is the argument count, followed by one line
        // for each argument. The temporary stream is closed at the end of the statement; Linux
        // refuses to execute a file that is still open for writing.
        std::ofstream(script_) << "#!/bin/sh\n"
                                  "printf '%s\\n' \"$#\" \"$@\" > \"$0.part\"\n"
                                  "mv \"$0.part\" \"$0.out\"\n";
        fs::permissions(script_, fs::perms::owner_all);
    }

    void TearDown() override { fs::remove_all(folder_); }

    // The lines the opener wrote, once it has written them.
    std::vector<std::string> recordedLines() const
    {
        const fs::path out = script_.string() + ".out";
        // Polls for at most 20 seconds. If the file never appears, the stream fails to open and
        // the result is empty, so at(1) in a test throws and the test fails.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        std::vector<std::string> lines;
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Reads the process ids that Linux lists as children of one thread, hence the thread id in the
    // path. A child that has ended but has not been waited for is still listed; the text is empty
    // once none remain.
    static std::string childrenOfThisThread()
    {
        const auto tid = static_cast<long>(::syscall(SYS_gettid));
        std::ifstream in(std::string("/proc/self/task/") + std::to_string(tid) + "/children");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path folder_;
    fs::path script_;
};

TEST_F(RecordingOpener, PassesTheTargetAsOneUnchangedArgument)
{
    DesktopShellHandOff shell(script_.string());
    // The count "1" shows that the space did not split the address. The literal $HOME, semicolon
    // and backticks in the recorded line show that no shell interpreted it.
    shell.open("tamblewick.example.com/a b;touch $HOME/x `id`");
    const std::vector<std::string> expected{"1", "http://tamblewick.example.com/a b;touch $HOME/x `id`"};
    EXPECT_EQ(recordedLines(), expected);
}

TEST_F(RecordingOpener, LeavesNoZombieBehind)
{
    if (!fs::exists("/proc/self/task"))
        GTEST_SKIP() << "this system has no /proc task listing to look for children in";
    DesktopShellHandOff shell(script_.string());
    shell.open("mailto:someone@example.com");
    // The record proves that the opener was started; without it, an empty child list below would
    // prove nothing. The script may still be finishing at this point, so the list is polled too.
    ASSERT_EQ(recordedLines().at(1), "mailto:someone@example.com");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!childrenOfThisThread().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(childrenOfThisThread(), "") << "the opener was not reaped";
}

TEST_F(RecordingOpener, SaysNothingWhenThereIsNoOpener)
{
    DesktopShellHandOff shell((folder_ / "no-such-opener").string());
    EXPECT_NO_THROW(shell.open("tamblewick.example.com"));
}

TEST_F(RecordingOpener, AnEmptyAddressStartsNothing)
{
    DesktopShellHandOff shell(script_.string());
    // That nothing starts cannot be waited for, so a second, valid address follows. Had the empty
    // one run the script as well, its record could be the one found here.
    shell.open("");
    shell.open("second.example.com");
    EXPECT_EQ(recordedLines().at(1), "http://second.example.com");
}

} // namespace
} // namespace tamblewick
