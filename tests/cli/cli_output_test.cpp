// tamblewick-cli's standard output as a failure can reach it: a full or closed output, a reader
// that stops reading, a reader that goes away.

#include "cli/standard_output.h"
#include "cli_folders.h"
#include "run_program.h"
#include "support/fuse_exfat_mount.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::IsEmpty;

bool isCompleteJpeg(const fs::path& path)
{
    const auto bytes = test::fileBytes(path);
    return bytes.size() > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[bytes.size() - 2] == 0xFF
        && bytes.back() == 0xD9;
}

std::string countLine(const char* signalName, std::size_t written)
{
    return std::string("tamblewick-cli: stopped by ") + signalName + ", " + std::to_string(written)
        + (written == 1 ? " file written\n" : " files written\n");
}

// A pipe whose read end the test holds; its buffer is made as small as the system allows, so that
// a few lines fill it.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        read = ends[0];
        write = ends[1];
        ::fcntl(write, F_SETPIPE_SZ, 4096);
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    void closeRead()
    {
        if (read >= 0)
            ::close(read);
        read = -1;
    }
    void closeWrite()
    {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
    int waiting() const
    {
        int bytes = 0;
        return ::ioctl(read, FIONREAD, &bytes) == 0 ? bytes : -1;
    }
};

using CliOutputTest = test::CliFoldersTest;

// ----- Output that cannot be written ------------------------------------------------------------

struct FailingOutput {
    const char* name;
    std::vector<std::string> options;
    bool converts; // SOURCE and TARGET follow the options
    const char* output; // opened as standard output; nullptr: standard output closed
    const char* err;
    std::size_t filesWritten;
};

void PrintTo(const FailingOutput& row, std::ostream* out)
{
    *out << row.name;
}

class CliFailingOutputTest : public CliOutputTest, public ::testing::WithParamInterface<FailingOutput> {};

TEST_P(CliFailingOutputTest, IsReportedOnceAndExitsWithOne)
{
    const FailingOutput& row = GetParam();
    writeBitmaps(6);
    std::vector<std::string> arguments = row.options;
    if (row.converts) {
        arguments.push_back(in().string());
        arguments.push_back(out().string());
    }
    const int output = row.output != nullptr ? ::open(row.output, O_WRONLY | O_CLOEXEC) : -1;
    if (row.output != nullptr) {
        ASSERT_GE(output, 0) << row.output;
    }
    test::ChildProcess child = test::startProgram(arguments, temp.path(), output, errPath());
    if (output >= 0)
        ::close(output);
    const auto status = test::waitWithin(child, 60s);

    ASSERT_TRUE(status.has_value()) << "did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(test::readWhole(errPath()), row.err);
    // The run stops at the line it could not write, as at a failed file.
    const auto written = test::entriesInDirectoryOrder(out());
    EXPECT_EQ(written.size(), row.filesWritten) << ::testing::PrintToString(written);
    for (const auto& name : written)
        EXPECT_TRUE(isCompleteJpeg(out() / name)) << name;
}

constexpr const char* diskFull = "tamblewick-cli: write error: No space left on device\n";
constexpr const char* closedOutput = "tamblewick-cli: write error: Bad file descriptor\n";

INSTANTIATE_TEST_SUITE_P(
    Modes, CliFailingOutputTest,
    ::testing::Values(FailingOutput{"Help", {"--help"}, false, "/dev/full", diskFull, 0},
                      FailingOutput{"Version", {"--version"}, false, "/dev/full", diskFull, 0},
                      FailingOutput{"Verbose", {"-v"}, true, "/dev/full", diskFull, 1},
                      FailingOutput{"VerboseKeepGoing", {"-v", "-k", "-j", "3"}, true, "/dev/full", diskFull, 1},
                      FailingOutput{"DryRun", {"--dry-run"}, true, "/dev/full", diskFull, 0},
                      FailingOutput{"VerboseClosed", {"-v"}, true, nullptr, closedOutput, 1},
                      FailingOutput{"VersionClosed", {"--version"}, false, nullptr, closedOutput, 0}),
    [](const auto& row) { return std::string(row.param.name); });

// Bytes still in standard output's buffer as the program ends go out only as it is closed: a
// failure that only the close shows is reported, once.
TEST(CliClosingOutputTest, AFailureOnlyTheCloseShowsIsReportedOnce)
{
    const test::TempDir temp;
    const fs::path file = temp.path() / "out.txt";
    struct Row {
        fs::path output;
        bool alreadyReported;
        int exitCode;
        std::string err;
    };
    for (const Row& row : {Row{"/dev/full", false, 1, "tamblewick-cli: write error: No space left on device\n"},
                           Row{"/dev/full", true, 1, ""}, Row{file, false, 0, ""}}) {
        test::ChildProcess child(
            [&] {
                std::fputs("a line that waits in the buffer\n", stdout);
                std::ostringstream err;
                const bool arrived = cli::closeStandardOutput(err, row.alreadyReported);
                test::reportToParent(err.str());
                return arrived ? 0 : 1;
            },
            {.out = test::Stream::file(row.output)});
        EXPECT_EQ(child.readReport(), row.err) << row.output;
        EXPECT_TRUE(child.wait().exitedWith(row.exitCode)) << row.output << ": " << child.wait().describe();
    }
    EXPECT_THAT(test::readWhole(file), ::testing::EndsWith("a line that waits in the buffer\n"));
}

// Without -v nothing goes to standard output, so a closed one is no failure; and no file the run
// opens takes its place.
TEST_F(CliOutputTest, AClosedOutputThatIsNotWrittenIsNoFailure)
{
    const auto names = writeBitmaps(3);
    test::ChildProcess child = test::startProgram({in().string(), out().string()}, temp.path(), -1, errPath());
    const auto status = test::waitWithin(child, 60s);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_THAT(test::readWhole(errPath()), IsEmpty());
    for (const auto& name : names)
        EXPECT_TRUE(isCompleteJpeg(out() / test::jpegNameFor(name))) << name;
}

// ----- A reader that stops reading ----------------------------------------------------------------

// With -v writing into a pipe that nobody reads, SIGTERM still ends the run at once: no signal is
// held while a line waits for room.
TEST_F(CliOutputTest, SigtermEndsARunWhoseVerboseLinesWaitOnAFullPipe)
{
    // Long names make long lines, so that a few fill the pipe.
    writeBitmaps(40, std::string(180, 'n'));
    Pipe pipe;
    ASSERT_GE(pipe.read, 0);
    test::ChildProcess child =
        test::startProgram({"-v", "-j", "2", in().string(), out().string()}, temp.path(), pipe.write, errPath());
    ASSERT_TRUE(child.running()) << child.wait();
    pipe.closeWrite();

    // Full once no further line fits; the run then waits to write.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (pipe.waiting() < 4096 - 512 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_GE(pipe.waiting(), 4096 - 512) << "the pipe never filled";
    std::this_thread::sleep_for(200ms);
    child.signal(SIGTERM);
    // Generous for a loaded machine; a run that holds the signal never ends.
    const auto status = test::waitWithin(child, 5s);

    ASSERT_TRUE(status.has_value()) << "SIGTERM did not end a run waiting to write its -v line";
    ASSERT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGTERM);
    const auto written = test::entriesInDirectoryOrder(out());
    EXPECT_LT(written.size(), 40u);
    for (const auto& name : written) {
        EXPECT_FALSE(name.starts_with(".")) << name;
        EXPECT_TRUE(isCompleteJpeg(out() / name)) << name;
    }
    EXPECT_EQ(test::readWhole(errPath()), countLine("SIGTERM", written.size()));
}

// ----- A reader that goes away (| head -1) ----------------------------------------------------------

// Waits until the FUSE layer has let go of files removed while open, which it keeps under a
// ".fuse_hidden" name of its own until the ended process's handles are released.
void waitForFuseHiddenToGo(const fs::path& folder)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    const auto anyLeft = [&] {
        for (const auto& name : test::entriesInDirectoryOrder(folder))
            if (name.starts_with(".fuse_hidden"))
                return true;
        return false;
    };
    while (anyLeft() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
}

class CliReaderGoneTest : public CliOutputTest, public ::testing::WithParamInterface<bool> {
protected:
    // One exFAT mount for every case of this program that needs one; made when first asked for.
    static test::FuseExfatMount* exfat()
    {
        if (!mount_) {
            static test::TempDir home;
            fs::create_directories(home.path() / "exfat");
            mount_ = std::make_unique<test::FuseExfatMount>(home.path() / "exfat", 64);
        }
        return mount_.get();
    }
    static void TearDownTestSuite() { mount_.reset(); }

    static std::unique_ptr<test::FuseExfatMount> mount_;
};

std::unique_ptr<test::FuseExfatMount> CliReaderGoneTest::mount_;

TEST_P(CliReaderGoneTest, EndsBySigpipeWithItsTemporaryFilesRemoved)
{
    fs::path target = out();
    if (GetParam()) {
        test::FuseExfatMount* mount = exfat();
        if (!mount->mounted())
            GTEST_SKIP() << "no FUSE exFAT mount: " << mount->whyNot();
        target = mount->root() / ("out" + std::to_string(::getpid()));
        fs::remove_all(target);
        fs::create_directories(target);
    }
    // More lines than the pipe holds, so the run cannot end before the reader goes.
    writeBitmaps(200, std::string(40, 'p'));
    Pipe pipe;
    ASSERT_GE(pipe.read, 0);
    test::ChildProcess child =
        test::startProgram({"-v", "-j", "8", in().string(), target.string()}, temp.path(), pipe.write, errPath());
    ASSERT_TRUE(child.running()) << child.wait();
    pipe.closeWrite();
    // As head -1: the first line, then the pipe closed.
    std::string first;
    char c = 0;
    while (::read(pipe.read, &c, 1) == 1 && c != '\n')
        first += c;
    pipe.closeRead();
    const auto status = test::waitWithin(child, 60s);

    ASSERT_TRUE(status.has_value()) << "did not end";
    ASSERT_TRUE(WIFSIGNALED(*status)) << "exited with " << WEXITSTATUS(*status);
    EXPECT_EQ(WTERMSIG(*status), SIGPIPE);
    EXPECT_THAT(first, ::testing::HasSubstr(" -> "));
    if (GetParam())
        waitForFuseHiddenToGo(target);
    std::vector<std::string> hidden;
    std::vector<std::string> written;
    for (const auto& name : test::entriesInDirectoryOrder(target))
        (name.starts_with(".") ? hidden : written).push_back(name);
    EXPECT_THAT(hidden, IsEmpty()) << "temporary files left";
    EXPECT_LT(written.size(), 200u);
    for (const auto& name : written)
        EXPECT_TRUE(isCompleteJpeg(target / name)) << name;
    EXPECT_EQ(test::readWhole(errPath()), countLine("SIGPIPE", written.size()));
    if (GetParam())
        fs::remove_all(target);
}

INSTANTIATE_TEST_SUITE_P(Targets, CliReaderGoneTest, ::testing::Values(false, true), [](const auto& row) {
    return row.param ? std::string("OnExfat") : std::string("PlainFolder");
});

} // namespace
} // namespace tamblewick
