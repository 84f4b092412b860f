// The child processes that the system tests stand on: how each ends and is reported, that none
// outlives its time limit or its owner, and that streams, rights, limits, folder and environment
// reach the child as asked.

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tamblewick::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// A file that is missing or cannot be opened reads as an empty string, and idIn below relies on
// that while it waits for the id to appear.
std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gone for good: neither running nor a zombie waiting for its parent.
bool processGone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold ") ", so the last one is taken as
    // the end of the name. In "42 (a) b) S 1" the state letter S lies two characters after it.
    const auto state = text.rfind(") ");
    // No stat file, or one that yields nothing because the process ended between opening and
    // reading, means gone. State Z counts as gone too: a killed grandchild can stay a zombie until
    // the process that adopted it reaps it.
    return !stat || text.empty() || (state != std::string::npos && text[state + 2] == 'Z');
}

// Polls because the kill is not instant and the grandchild is no child of this process, which
// therefore cannot wait for it. The last look after the loop decides, so an end right at the
// deadline still counts.
bool becomesGone(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!processGone(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return processGone(pid);
}

// ----- How a child ends -------------------------------------------------------------------------

struct EndCase {
    // Exit code and signal exclude each other in the rows: a child that exits has signal 0, and
    // one ended by a signal has exit code -1.
    const char* name;
    std::function<ChildProcess()> start;
    bool exited;
    int exitCode;
    int signalNumber;
    const char* described;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages;
// without it, it would dump the raw bytes of the struct.
void PrintTo(const EndCase& row, std::ostream* out)
{
    *out << row.name;
}

class ChildEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(ChildEndTest, IsReportedAsItHappened)
{
    ChildProcess child = GetParam().start();
    const ChildEnd& end = child.wait(30s);

    EXPECT_TRUE(end.notStarted.empty()) << end.notStarted;
    EXPECT_FALSE(end.killedAtLimit);
    EXPECT_EQ(end.exited, GetParam().exited);
    EXPECT_EQ(end.exitCode, GetParam().exitCode);
    EXPECT_EQ(end.signalNumber, GetParam().signalNumber);
    EXPECT_EQ(end.describe(), GetParam().described);
    // The same text must come out through GoogleTest's own printer, since failing expectations
    // elsewhere stream a ChildEnd to explain themselves.
    EXPECT_EQ(::testing::PrintToString(end), GetParam().described);
    EXPECT_FALSE(child.running());
}

// The rows cover both kinds of child, a function run in a forked process and a program looked up
// by name. A function's return value becomes the exit code, and an exception that leaves it
// becomes 125. The function that raises SIGTERM returns what raise gives, so surviving the signal
// would show as an exit and fail the row.
INSTANTIATE_TEST_SUITE_P(
    Ends, ChildEndTest,
    ::testing::Values(
        EndCase{"WorkReturnsZero", [] { return ChildProcess([] { return 0; }); }, true, 0, 0, "exited with 0"},
        EndCase{"WorkReturnsThree", [] { return ChildProcess([] { return 3; }); }, true, 3, 0, "exited with 3"},
        EndCase{"WorkThrows", [] { return ChildProcess([]() -> int { throw std::runtime_error("no"); }); }, true, 125,
                0, "exited with 125"},
        EndCase{"WorkRaisesSigterm", [] { return ChildProcess([] { return ::raise(SIGTERM); }); }, false, -1, SIGTERM,
                "ended by SIGTERM (15)"},
        EndCase{"ProgramExits",
                [] {
                    return ChildProcess("sh", {"-c", "exit 7"});
                },
                true, 7, 0, "exited with 7"},
        EndCase{"ProgramKillsItself",
                [] {
                    // The shell puts its own id in for $$, so the child itself is ended by the
                    // signal rather than a process below it, whose end the shell would turn into
                    // an ordinary exit code.
                    return ChildProcess("sh", {"-c", "kill -KILL $$"});
                },
                false, -1, SIGKILL, "ended by SIGKILL (9)"}),
    [](const auto& row) { return std::string(row.param.name); });

struct NotStartedCase {
    const char* name;
    std::string program;
    ChildSetup setup;
    const char* why;
};

void PrintTo(const NotStartedCase& row, std::ostream* out)
{
    *out << row.name;
}

class ChildNotStartedTest : public ::testing::TestWithParam<NotStartedCase> {};

// A failure before the program runs must arrive as text in notStarted, not as an exit code that
// could be mistaken for the program's own. Matching a part of the text leaves its wording free
// around the step and the system's reason.
TEST_P(ChildNotStartedTest, SaysWhichStepFailed)
{
    ChildProcess child(GetParam().program, {}, GetParam().setup);
    const ChildEnd& end = child.wait(30s);

    EXPECT_THAT(end.notStarted, HasSubstr(GetParam().why));
    EXPECT_THAT(end.describe(), ::testing::StartsWith("not started: ")) << end.describe();
    EXPECT_FALSE(end.exitedWith(0));
}

// The rows fail at different steps: looking the program up, executing it, entering its folder and
// opening its streams. The last two use "true", which would exit with 0 if the failed step were
// passed over.
INSTANTIATE_TEST_SUITE_P(Steps, ChildNotStartedTest,
                         ::testing::Values(
                             NotStartedCase{
                                 "MissingProgram", "no-such-program-here", {}, "no-such-program-here is not installed"},
                             NotStartedCase{"NotAProgram", "/dev/null", {}, "starting the program: Permission denied"},
                             NotStartedCase{"MissingFolder",
                                            "true",
                                            {.workingDirectory = "/no/such/folder"},
                                            "its working folder: No such file or directory"},
                             NotStartedCase{"UnreadableInput",
                                            "true",
                                            {.in = Stream::file("/no/such/input")},
                                            "its standard streams: No such file or directory"}),
                         [](const auto& row) { return std::string(row.param.name); });

// ----- Never a hang -----------------------------------------------------------------------------

struct HangCase {
    const char* name;
    bool function;
};

void PrintTo(const HangCase& row, std::ostream* out)
{
    *out << row.name;
}

class ChildHangTest : public ::testing::TestWithParam<HangCase> {
protected:
    // A child that never ends, with a grandchild in its process group that writes its id and
    // never ends either.
    ChildProcess startHanging(const fs::path& grandchildId) const
    {
        // The shell starts sleep in the background, writes its id ($!) to the file and then waits,
        // so both stay alive for 300 seconds unless killed. The path stands in single quotes and
        // so must not contain one.
        const std::string script = "sleep 300 & echo $! > '" + grandchildId.string() + "'; wait";
        // std::system starts a shell of its own, so here sleep lies one level deeper than in the
        // program case: function child, shell, sleep. Killing the child alone would leave the
        // other two running.
        if (GetParam().function)
            return ChildProcess([script] { return std::system(script.c_str()); });
        return ChildProcess("sh", {"-c", script});
    }

    // Waits for content, not for the file: the shell creates it empty before echo writes the id.
    // After 10 seconds without an id the result is 0, which no real process id here can be.
    static pid_t idIn(const fs::path& file)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (fileText(file).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        return static_cast<pid_t>(std::atol(fileText(file).c_str()));
    }

    TempDir dir_;
};

TEST_P(ChildHangTest, WaitEndsAtItsLimitKillingTheWholeGroup)
{
    ChildProcess child = startHanging(dir_.path() / "id");
    // Reading the id first makes sure that the grandchild exists before the 300 ms limit starts to
    // run; otherwise the test could pass without anything in the group to kill.
    const pid_t grandchild = idIn(dir_.path() / "id");
    ASSERT_GT(grandchild, 0);

    const auto started = std::chrono::steady_clock::now();
    const ChildEnd& end = child.wait(300ms);

    // The bound is far above 300 ms to allow for a busy machine, yet far below the 300 seconds of
    // sleep, so a wait that ignored its limit would still be caught.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_TRUE(end.killedAtLimit);
    EXPECT_FALSE(end.exited);
    EXPECT_EQ(end.describe(), "still running after 300 ms, so killed with its process group");
    EXPECT_TRUE(becomesGone(grandchild)) << "the grandchild outlived the limit";
}

// The inner block ends the owner's life without a call to wait, leaving the destructor to do the
// killing and reaping.
TEST_P(ChildHangTest, OneNotWaitedForIsKilledAndReapedWithItsOwner)
{
    pid_t pid = -1;
    pid_t grandchild = -1;
    {
        ChildProcess child = startHanging(dir_.path() / "id");
        pid = child.pid();
        grandchild = idIn(dir_.path() / "id");
        ASSERT_TRUE(child.running());
    }
    // Signal 0 sends nothing and just checks that the process exists. A zombie still counts as
    // existing, so ESRCH shows that the child was reaped as well as killed. Clearing errno first
    // keeps an older value from passing for the answer.
    errno = 0;
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "not reaped";
    EXPECT_TRUE(becomesGone(grandchild));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ChildHangTest,
                         ::testing::Values(HangCase{"Function", true}, HangCase{"Program", false}),
                         [](const auto& row) { return std::string(row.param.name); });

// ----- Streams ----------------------------------------------------------------------------------

TEST(ChildStreams, ReachTheFilesPipesAndTerminalAsked)
{
    const TempDir dir;
    const fs::path input = dir.path() / "input";
    std::ofstream(input) << "from a file";
    const fs::path output = dir.path() / "output";
    // Longer than the "typed" written over it later, so a file opened without truncation would
    // keep its tail and fail the comparison.
    std::ofstream(output) << "an earlier, longer text that goes";
    const std::string echoAll = "cat; echo ' to error' >&2";

    // Standard error shares the pipe of standard output, and cat ends before echo starts, so the
    // two texts arrive in a fixed order.
    ChildProcess fileToPipe("sh", {"-c", echoAll},
                            {.in = Stream::file(input), .out = Stream::pipe(), .errToOut = true});
    EXPECT_EQ(fileToPipe.readOutput(30s), "from a file to error\n");
    EXPECT_TRUE(fileToPipe.wait().exitedWith(0));

    ChildProcess pipeToFile("sh", {"-c", echoAll},
                            {.in = Stream::pipe(), .out = Stream::file(output), .err = Stream::pipe()});
    ASSERT_EQ(::write(pipeToFile.inputEnd(), "typed", 5), 5);
    // cat reads until its input ends, so without this the child would go on waiting for more and
    // readError could not reach the end of the stream.
    pipeToFile.closeInput();
    EXPECT_EQ(pipeToFile.readError(30s), " to error\n");
    EXPECT_TRUE(pipeToFile.wait().exitedWith(0));
    EXPECT_EQ(fileText(output), "typed");

    // Append mode puts the new text after "typed"; a freshly opened descriptor otherwise starts at
    // offset 0 and would overwrite it. Close-on-exec keeps this number itself from the program,
    // which should see it just as its standard output.
    const int held = ::open(output.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ChildProcess toDescriptor("sh", {"-c", "echo ' and more'"}, {.out = Stream::descriptor(held)});
    EXPECT_TRUE(toDescriptor.wait().exitedWith(0));
    ::close(held);
    EXPECT_EQ(fileText(output), "typed and more\n");

    // $$ stays the id of the main shell even inside $( ), so readlink looks at the shell's
    // standard output and not at the pipe of the substitution. The verdict comes back as the exit
    // code because neither stream can carry it.
    ChildProcess nowhere("sh", {"-c", "[ \"$(readlink /proc/$$/fd/1)\" = /dev/null ] && ! [ -e /proc/$$/fd/2 ]"},
                         {.out = Stream::nowhere(), .err = Stream::closed()});
    EXPECT_TRUE(nowhere.wait().exitedWith(0)) << "standard output not /dev/null, or standard error not closed";
}

// After set, $7 is the seventh field of the stat line, the number of the controlling terminal,
// which is 0 for a process without one. Splitting at spaces works because the name "sh" has none.
// The columns are the 123 asked for, the 24 rows are the default, and the terminal turns the final
// newline into "\r\n".
TEST(ChildStreams, ATerminalIsAllThreeStreamsAndTheControllingTerminal)
{
    ChildProcess child(
        "sh", {"-c", "[ -t 0 ] && [ -t 1 ] && [ -t 2 ] && stty size && set -- $(cat /proc/$$/stat) && [ \"$7\" != 0 ]"},
        {.terminalColumns = 123});
    EXPECT_EQ(child.readOutput(30s), "24 123\r\n");
    EXPECT_TRUE(child.wait().exitedWith(0));
}

TEST(ChildStreams, AFunctionChildReportsToItsParent)
{
    ChildProcess child([] { return reportToParent("ready") && reportDescriptor() >= 0 ? 0 : 1; });
    // The 5 is the length of "ready".
    EXPECT_EQ(child.readReport(30s, 5), "ready");
    EXPECT_TRUE(child.wait().exitedWith(0));
    EXPECT_EQ(reportDescriptor(), -1) << "only a child reports";
}

// ----- Rights, limits, folder, environment, signals --------------------------------------------

struct RightsCase {
    const char* name;
    ChildSetup setup;
    bool needsSuperuser;
    // Compared when the tests run as the superuser; otherwise the ids depend on who runs them.
    std::string asSuperuser; // id -u, -g and -G
};

void PrintTo(const RightsCase& row, std::ostream* out)
{
    *out << row.name;
}

class ChildRightsTest : public ::testing::TestWithParam<RightsCase> {};

TEST_P(ChildRightsTest, AreGivenUpWithTheSupplementaryGroups)
{
    const bool root = ::geteuid() == 0;
    if (GetParam().needsSuperuser && !root)
        GTEST_SKIP() << "only the superuser can become another user";
    // The parameter is const and shared, so the pipe is added to a copy.
    ChildSetup setup = GetParam().setup;
    setup.out = Stream::pipe();
    ChildProcess child("sh", {"-c", "echo $(id -u) $(id -g) $(id -G)"}, setup);
    const std::string ids = child.readOutput(30s);
    ASSERT_TRUE(child.wait().exitedWith(0)) << child.wait();

    // The trailing space closes the group id: without it "1000 100" would also match a child with
    // group 1000. The supplementary groups of a normal user vary and are left unchecked.
    const std::string mine = std::to_string(::geteuid()) + " " + std::to_string(::getegid()) + " ";
    if (root)
        EXPECT_EQ(ids, GetParam().asSuperuser + "\n");
    else
        EXPECT_TRUE(ids.starts_with(mine)) << ids << ": a normal user stays who it is";
}

// The third number is id -G, the whole set of groups. For user 4321 and group 8765 it must be 8765
// alone; any group kept from the superuser would appear beside it.
INSTANTIATE_TEST_SUITE_P(
    Users, ChildRightsTest,
    ::testing::Values(RightsCase{"Nobody", {.nobody = true}, false, "65534 65534 65534"},
                      RightsCase{"GivenUser", {.user = UserAndGroup{4321, 8765}}, true, "4321 8765 8765"}),
    [](const auto& row) { return std::string(row.param.name); });

struct LimitCase {
    const char* name;
    ResourceLimits limits;
    // Runs in the child, where a failed GoogleTest assertion would not reach the parent's result,
    // so the verdict travels as the exit code.
    std::function<int()> work; // 0 when the limit held
};

void PrintTo(const LimitCase& row, std::ostream* out)
{
    *out << row.name;
}

class ChildLimitsTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ChildLimitsTest, BindTheChildOnly)
{
    if (GetParam().limits.addressSpaceBytes && !kAddressSpaceLimitWorks)
        GTEST_SKIP() << "a sanitizer reserves more address space than any limit allows";
    ChildProcess child(GetParam().work, {.limits = GetParam().limits});
    EXPECT_TRUE(child.wait(60s).exitedWith(0)) << child.wait();
    // Reads this process's own limit to show that none was set here before the fork. It expects
    // the tests to be started without a file size limit.
    rlimit mine{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &mine), 0);
    EXPECT_EQ(mine.rlim_cur, RLIM_INFINITY) << "the test's own limit changed";
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ChildLimitsTest,
    ::testing::Values(
        LimitCase{"FileSizeFailsTheWrite",
                  {.fileSizeBytes = 4096},
                  [] {
                      const TempDir dir;
                      const std::string bytes(10000, 'x');
                      const int file = ::open((dir.path() / "f").c_str(), O_WRONLY | O_CREAT, 0600);
                      // The first write is cut short at the limit and returns 4096 of its 10000
                      // bytes. The second starts at the limit, can write nothing and fails with
                      // EFBIG, which also shows that SIGXFSZ did not end the child.
                      const ssize_t first = ::write(file, bytes.data(), bytes.size());
                      const ssize_t second = ::write(file, bytes.data(), bytes.size());
                      return first == 4096 && second == -1 && errno == EFBIG ? 0 : 1;
                  }},
        LimitCase{"FileSizeSignalAtDefaultEndsAProgram",
                  {.fileSizeBytes = 4096},
                  [] {
                      const TempDir dir;
                      // exec lets head take the shell's place, so SIGXFSZ ends the direct child
                      // and endedBy can see it; without exec the shell would survive and exit with
                      // a code instead.
                      ChildProcess writer("sh", {"-c", "exec head -c 10000 /dev/zero > f"},
                                          {.limits = {.fileSizeBytes = 4096, .fileSizeSignalAtDefault = true},
                                           .workingDirectory = dir.path()});
                      return writer.wait().endedBy(SIGXFSZ) ? 0 : 1;
                  }},
        LimitCase{"OpenFiles",
                  {.openFiles = 16},
                  [] {
                      int opened = 0;
                      // The standard streams already use some of the 16 descriptors, so fewer than
                      // 16 opens succeed. The cap of 100 ends the loop if the limit does not hold.
                      while (opened < 100 && ::open("/dev/null", O_RDONLY) >= 0)
                          ++opened;
                      return opened < 16 && errno == EMFILE ? 0 : 1;
                  }},
        LimitCase{"AddressSpace",
                  {.addressSpaceBytes = 1ull << 30},
                  [] {
                      try {
                          std::vector<char> block(2ull << 30);
                          return 1;
                      } catch (const std::bad_alloc&) {
                          return 0;
                      }
                  }},
        LimitCase{"CpuSeconds",
                  {.cpuSeconds = 1},
                  [] {
                      // The limit counts processor time, not elapsed time. The outer child just
                      // waits and uses hardly any, while the spinner burns its one second and gets
                      // SIGXCPU.
                      ChildProcess spinner("sh", {"-c", "while :; do :; done"}, {.limits = {.cpuSeconds = 1}});
                      return spinner.wait(30s).endedBy(SIGXCPU) ? 0 : 1;
                  }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ChildStart, FolderAndEnvironmentAreTheChildsAndSignalsStartAtTheirDefaults)
{
    const TempDir dir;
    ::setenv("CHILD_PROCESS_KEPT", "kept", 1);
    ::setenv("CHILD_PROCESS_REPLACED", "old", 1);
    const ChildSetup setup{.out = Stream::pipe(),
                           .workingDirectory = dir.path(),
                           .environment = {{"CHILD_PROCESS_REPLACED", "new"}, {"CHILD_PROCESS_ADDED", "a b"}}};
    ChildProcess program("sh", {"-c", "pwd; echo $CHILD_PROCESS_KEPT $CHILD_PROCESS_REPLACED $CHILD_PROCESS_ADDED"},
                         setup);
    // The temporary folder may be reached through a symbolic link, while the child reports the
    // resolved path, so the expected path is resolved too.
    EXPECT_EQ(program.readOutput(30s), fs::canonical(dir.path()).string() + "\nkept new a b\n");
    EXPECT_TRUE(program.wait().exitedWith(0));

    ChildProcess function(
        [] {
            const char* added = std::getenv("CHILD_PROCESS_ADDED");
            const std::string line = fs::current_path().string() + " " + (added ? added : "(none)");
            return reportToParent(line) ? 0 : 1;
        },
        setup);
    EXPECT_EQ(function.readReport(30s), fs::canonical(dir.path()).string() + " a b");
    EXPECT_TRUE(function.wait().exitedWith(0));
    EXPECT_STREQ(std::getenv("CHILD_PROCESS_REPLACED"), "old") << "the test's own environment changed";

    // A program starts as a shell starts it, whatever this process ignores or holds.
    const auto ignored = std::signal(SIGTERM, SIG_IGN);
    // An ignored signal and a blocked one both stay so across exec, so SIGTERM and SIGHUP each
    // test one of the two ways in which this process could leak its state into a program.
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGHUP);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &held, &before);
    // "exit 0" is reached just when the shell survives its own signal, so a leaked setting would
    // show as a normal exit.
    ChildProcess terminated("sh", {"-c", "kill -TERM $$; exit 0"});
    ChildProcess hungUp("sh", {"-c", "kill -HUP $$; exit 0"});
    EXPECT_TRUE(terminated.wait().endedBy(SIGTERM)) << terminated.wait();
    EXPECT_TRUE(hungUp.wait().endedBy(SIGHUP)) << hungUp.wait();
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // Disposition and mask belong to the test process, so both are put back as they were for the
    // tests that follow.
    std::signal(SIGTERM, ignored);
}

} // namespace
} // namespace tamblewick::test
