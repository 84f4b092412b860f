// tamblewick-cli as its own process, ended by signals, held to a file-size limit, given relative
// folders, and writing where the target folder forbids new files.

#include "cli/command_line.h"
#include "cli/interruption.h"
#include "cli/run_program.h"
#include "support/bmp_builder.h"
#include "support/fuse_exfat_mount.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::IsEmpty;

// A noisy 24-bit picture, slow enough to convert that a run of several can be caught midway.
void writeLargeBitmap(const fs::path& path, std::uint32_t seed, int width = 900, int height = 700)
{
    test::BmpRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    std::uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < recipe.height; ++y) {
        std::vector<std::uint32_t> row;
        row.reserve(static_cast<std::size_t>(recipe.width));
        for (int x = 0; x < recipe.width; ++x) {
            state = state * 1664525u + 1013904223u;
            row.push_back(state >> 8);
        }
        recipe.rows.push_back(std::move(row));
    }
    const auto bytes = test::buildBmp(recipe);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A complete JPEG: begins with SOI and ends with EOI.
bool isCompleteJpeg(const fs::path& path)
{
    const auto bytes = test::fileBytes(path);
    return bytes.size() > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[bytes.size() - 2] == 0xFF
        && bytes.back() == 0xD9;
}

struct Started {
    pid_t pid = -1;
    fs::path errPath;
    std::unique_ptr<test::ChildProcess> child;
};

// Starts the program with the signals at their defaults, as a shell starts it, its standard output
// going nowhere.
Started start(const std::vector<std::string>& arguments, const fs::path& workingDirectory, const fs::path& logs,
              std::optional<rlim_t> fileSizeLimit = {})
{
    Started started{-1, logs / "stderr.txt", nullptr};
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    started.child = std::make_unique<test::ChildProcess>(
        test::startProgram(arguments, workingDirectory, nowhere, started.errPath, fileSizeLimit));
    ::close(nowhere);
    started.pid = started.child->pid();
    return started;
}

// The wait status, or -1 when it had to be killed at the time limit.
int waitFor(const Started& started)
{
    const test::ChildEnd& end = started.child->wait();
    return end.killedAtLimit ? -1 : end.waitStatus;
}

class CliSignalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(TAMBLEWICK_CLI))
            GTEST_SKIP() << "tamblewick-cli is not built";
        fs::create_directories(in());
        fs::create_directories(out());
    }

    fs::path in() const { return temp_.path() / "in"; }
    fs::path out() const { return temp_.path() / "out"; }

    test::TempDir temp_;
    test::TempDir logs_;
};

struct SignalCase {
    const char* name;
    int signalNumber;
    const char* signalName;
};

class CliKilledTest : public CliSignalsTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(CliKilledTest, MidRunLeavesCompleteFilesOnlySaysHowManyAndEndsByTheSignal)
{
    constexpr int files = 24;
    for (int i = 0; i < files; ++i)
        writeLargeBitmap(in() / (std::string("p") + std::to_string(i) + ".bmp"), static_cast<std::uint32_t>(i + 1));

    const Started run = start({"-j", "3", in().string(), out().string()}, temp_.path(), logs_.path());
    ASSERT_GT(run.pid, 0);
    // Once the first file is in place the run is under way, with more files in hand.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (test::entriesInDirectoryOrder(out()).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    ::kill(run.pid, GetParam().signalNumber);
    const int status = waitFor(run);

    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), GetParam().signalNumber);
    const auto written = test::entriesInDirectoryOrder(out());
    ASSERT_LT(written.size(), static_cast<std::size_t>(files)) << "the run ended before the signal came";
    for (const auto& name : written) {
        EXPECT_FALSE(name.starts_with(".")) << "temporary file left: " << name;
        EXPECT_TRUE(isCompleteJpeg(out() / name)) << name;
    }
    const std::string count = std::to_string(written.size());
    EXPECT_EQ(test::readWhole(run.errPath),
              std::string("tamblewick-cli: stopped by ") + GetParam().signalName + ", " + count
                  + (written.size() == 1 ? " file written\n" : " files written\n"));
}

INSTANTIATE_TEST_SUITE_P(Signals, CliKilledTest,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT, "SIGINT"},
                                           SignalCase{"Terminate", SIGTERM, "SIGTERM"},
                                           SignalCase{"HangUp", SIGHUP, "SIGHUP"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CliSignalsTest, AFileSizeLimitIsAWriteErrorWithNothingPartialLeft)
{
    // The small file fits under the limit, the large one does not; both jobs' orders end alike.
    test::writeSmallBitmap(in() / "a.bmp", 1);
    writeLargeBitmap(in() / "b.bmp", 2);
    test::writeSmallBitmap(in() / "c.bmp", 3);
    std::ofstream(out() / "b.jpg") << "earlier";
    const auto order = test::entriesInDirectoryOrder(in());

    for (const char* jobs : {"1", "3"}) {
        for (const auto& name : {"a.jpg", "c.jpg"})
            fs::remove(out() / name);
        const Started run = start({"-j", jobs, in().string(), out().string()}, temp_.path(), logs_.path(), 8 * 1024);
        const int status = waitFor(run);

        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(test::readWhole(run.errPath), "tamblewick-cli: b.bmp: Stream write error.\n");
        std::vector<std::string> expected{"b.jpg"};
        for (const auto& name : order) {
            if (name == "b.bmp")
                break;
            expected.push_back(test::jpegNameFor(name));
        }
        EXPECT_THAT(test::entriesInDirectoryOrder(out()), ::testing::UnorderedElementsAreArray(expected))
            << jobs << " jobs";
        EXPECT_EQ(test::readWhole(out() / "b.jpg"), "earlier");
    }
}

// ----- Two names, one output --------------------------------------------------------------------

TEST_F(CliSignalsTest, TwoNamesForOneOutputKeepTheFirstAndNameBoth)
{
    test::writeSmallBitmap(in() / "photo.bmp", 1);
    writeLargeBitmap(in() / "photo.BMP", 2);
    const auto order = test::entriesInDirectoryOrder(in());
    ASSERT_EQ(order.size(), 2u);
    const fs::path alone = temp_.path() / "alone";
    fs::create_directories(alone / "in");
    fs::copy_file(in() / order[0], alone / "in" / order[0]);

    for (const char* jobs : {"1", "2"}) {
        fs::remove(out() / "photo.jpg");
        const Started run = start({"-j", jobs, in().string(), out().string()}, temp_.path(), logs_.path());
        const int status = waitFor(run);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(test::readWhole(run.errPath),
                  "tamblewick-cli: " + order[1] + ": Cannot create file " + (out() / "photo.jpg").string() + " for "
                      + order[1] + ": already written for " + order[0] + ".\n");
        const Started first = start({(alone / "in").string(), alone.string()}, temp_.path(), logs_.path());
        ASSERT_EQ(waitFor(first), 0);
        EXPECT_EQ(test::fileBytes(out() / "photo.jpg"), test::fileBytes(alone / "photo.jpg")) << jobs << " jobs";
        EXPECT_EQ(test::entriesInDirectoryOrder(out()).size(), 1u);
    }
}

// ----- Relative folders ------------------------------------------------------------------------

struct RelativeCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* outputFolder; // inside the starting folder; empty: no file is written
    const char* err;
};

class CliRelativeFoldersTest : public CliSignalsTest, public ::testing::WithParamInterface<RelativeCase> {};

TEST_P(CliRelativeFoldersTest, AreTakenFromTheStartingFolder)
{
    const RelativeCase& row = GetParam();
    fs::create_directories(temp_.path() / "pictures" / "in");
    fs::create_directories(temp_.path() / "pictures" / "out");
    test::writeSmallBitmap(temp_.path() / "pictures" / "in" / "photo.bmp", 1);

    const Started run = start(row.arguments, temp_.path() / "pictures", logs_.path());
    const int status = waitFor(run);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(test::readWhole(run.errPath), row.err);
    EXPECT_EQ(WEXITSTATUS(status), std::string(row.err).empty() ? 0 : 1);
    if (*row.outputFolder != '\0') {
        EXPECT_TRUE(test::looksLikeJpeg(temp_.path() / "pictures" / row.outputFolder / "photo.jpg"));
    } else {
        EXPECT_THAT(test::entriesInDirectoryOrder(temp_.path() / "pictures" / "out"), IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, CliRelativeFoldersTest,
    ::testing::Values(
        RelativeCase{"BothRelative", {"in", "out"}, "out", ""},
        RelativeCase{"DotAndTrailingSlash", {"./in/", "out/"}, "out", ""},
        RelativeCase{"SameFolderTwice", {"in", "in"}, "in", ""},
        RelativeCase{"EmptySourceGetsTheRunsMessage", {"", "out"}, "", "Не указана папка, содержащая bmp-файлы\n"},
        RelativeCase{
            "EmptyTargetGetsTheRunsMessage", {"in", ""}, "", "Не указана папка, в которую помещать jpg-файлы\n"},
        RelativeCase{"MissingRelativeSource", {"absent", "out"}, "", "Папка, содержащая bmp-файлы указана неверно\n"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(FolderFromStartingDirectory, JoinsOnlyWhatIsRelative)
{
    struct Row {
        const char* folder;
        const char* start;
        const char* expected;
    };
    for (const Row& row :
         {Row{"in", "/home/u", "/home/u/in"}, Row{"./in/", "/home/u", "/home/u/./in/"},
          Row{"../x", "/home/u", "/home/u/../x"}, Row{"in", "/", "//in"}, Row{"/abs/in", "/home/u", "/abs/in"},
          Row{"", "/home/u", ""}, Row{" in", "/home/u", "/home/u/ in"}}) {
        EXPECT_EQ(cli::folderFromStartingDirectory(row.folder, row.start), row.expected)
            << "\"" << row.folder << "\" from " << row.start;
    }
}

TEST(InterruptionLine, CountsTheFilesWritten)
{
    struct Row {
        int signalNumber;
        long files;
        const char* expected;
    };
    for (const Row& row : {Row{SIGINT, 0, "tamblewick-cli: stopped by SIGINT, 0 files written\n"},
                           Row{SIGTERM, 1, "tamblewick-cli: stopped by SIGTERM, 1 file written\n"},
                           Row{SIGHUP, 1234, "tamblewick-cli: stopped by SIGHUP, 1234 files written\n"}}) {
        char buffer[128];
        const unsigned length = cli::interruptionLine(row.signalNumber, row.files, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, length), row.expected);
    }
}

// ----- A target folder that forbids new files --------------------------------------------------

TEST_F(CliSignalsTest, WritesOverEarlierFilesWhereTheTargetFolderForbidsNewOnes)
{
    const bool root = ::geteuid() == 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::string name = std::string("p") + std::to_string(i);
        test::writeSmallBitmap(in() / (name + ".bmp"), i + 1);
        std::ofstream(out() / (name + ".jpg")) << "an earlier picture";
        ::chmod((out() / (name + ".jpg")).c_str(), 0666);
    }
    ::chmod(in().c_str(), 0755);
    ::chmod(temp_.path().c_str(), 0755);
    if (root) {
        ASSERT_EQ(::chown(out().c_str(), test::nobodyUser, test::nobodyGroup), 0);
    }
    ::chmod(out().c_str(), 0555);

    // As the user who runs the program: the folder must really refuse a new file.
    test::ChildProcess probe(
        [&] {
            if (::access((in() / "p0.bmp").c_str(), R_OK) != 0)
                return 4; // the folders cannot be reached by that user from here
            const int file = ::open("probe", O_WRONLY | O_CREAT | O_EXCL, 0600);
            return file < 0 && errno == EACCES ? 0 : 1;
        },
        {.nobody = true, .workingDirectory = out()});
    const test::ChildEnd& probed = probe.wait();
    if (probed.rightsKept || probed.exitedWith(4)) {
        ::chmod(out().c_str(), 0755);
        GTEST_SKIP() << "the program cannot run as an unprivileged user with these folders here";
    }
    if (!probed.exitedWith(0)) {
        ::chmod(out().c_str(), 0755);
        FAIL() << "the folder did not refuse a new file: the probe " << probed;
    }

    const auto result = test::runProgram(TAMBLEWICK_CLI, {"-j", "2", in().string(), out().string()},
                                         {temp_.path(), logs_.path(), std::nullopt, true});
    ::chmod(out().c_str(), 0755);

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_THAT(result.err, IsEmpty());
    EXPECT_EQ(test::entriesInDirectoryOrder(out()).size(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(isCompleteJpeg(out() / (std::string("p") + std::to_string(i) + ".jpg"))) << i;
}

// ----- Fewer threads than jobs ----------------------------------------------------------------

struct ThreadLimitCase {
    const char* name;
    int refusedWorker; // 0 for the first worker thread
};

class CliThreadLimitTest : public CliSignalsTest, public ::testing::WithParamInterface<ThreadLimitCase> {};

// A user allowed only so many threads (ulimit -u): the worker past it is refused by the system.
// Only the superuser can give the run a user of its own, whose thread count nothing else shares.
TEST_P(CliThreadLimitTest, ARefusedWorkerThreadEndsTheRunCleanly)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's runtime in the program needs threads of its own, under the same limit";
#endif
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser, to run the program as a user with no other process";
    constexpr int jobs = 8;
    // Large enough that no worker runs out of files, and ends, before the last one is started.
    for (int i = 0; i < 2 * jobs; ++i)
        writeLargeBitmap(in() / (std::string("p") + std::to_string(i) + ".bmp"), static_cast<std::uint32_t>(i + 1));
    const uid_t user = 3000000 + static_cast<uid_t>(::getpid() % 100000);
    ::chmod(temp_.path().c_str(), 0755);
    ASSERT_EQ(::chown(out().c_str(), user, user), 0);

    const fs::path errPath = logs_.path() / "stderr.txt";
    // The main thread counts too: one more than the workers let through.
    const rlim_t threads = static_cast<rlim_t>(GetParam().refusedWorker) + 1;
    test::ChildProcess child(TAMBLEWICK_CLI, {"-j", std::to_string(jobs), in().string(), out().string()},
                             {.out = test::Stream::nowhere(),
                              .err = test::Stream::file(errPath),
                              .user = test::UserAndGroup{user, user},
                              .limits = {.processes = threads}});
    const test::ChildEnd& end = child.wait();

    ASSERT_TRUE(end.notStarted.empty()) << "could not become a user of its own under the limit: " << end;
    ASSERT_TRUE(end.exited) << end;
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_EQ(test::readWhole(errPath), "tamblewick-cli: Resource temporarily unavailable.\n");
    EXPECT_THAT(test::entriesInDirectoryOrder(out()), IsEmpty()) << "no output and no temporary file";
}

// At eight jobs the main thread is one of them: the last worker thread is the seventh.
INSTANTIATE_TEST_SUITE_P(Workers, CliThreadLimitTest,
                         ::testing::Values(ThreadLimitCase{"First", 0}, ThreadLimitCase{"Second", 1},
                                           ThreadLimitCase{"Fourth", 3}, ThreadLimitCase{"Last", 6}),
                         [](const auto& row) { return std::string(row.param.name); });

// ----- A target without unnamed temporary files (FUSE exFAT) ------------------------------------

std::size_t hiddenEntries(const fs::path& folder)
{
    std::size_t count = 0;
    for (const auto& name : test::entriesInDirectoryOrder(folder))
        count += name.starts_with(".") ? 1 : 0;
    return count;
}

class CliOnExfatTest : public CliSignalsTest {
protected:
    void SetUp() override
    {
        CliSignalsTest::SetUp();
        if (IsSkipped())
            return;
        fs::create_directories(temp_.path() / "exfat");
        mount_.emplace(temp_.path() / "exfat", 256);
        if (!mount_->mounted())
            GTEST_SKIP() << "no FUSE exFAT mount: " << mount_->whyNot();
        target_ = mount_->root() / "out";
        fs::create_directories(target_);
    }
    void TearDown() override { mount_.reset(); }

    // A folder whose first file in list order is a large one, and `small` small ones after it: the
    // small ones wait in hand for the first.
    void writeSlowFirstFolder(int small)
    {
        for (int i = 0; i < small + 1; ++i)
            test::writeSmallBitmap(in() / (std::string("s") + std::to_string(i) + ".bmp"),
                                   static_cast<std::uint32_t>(i + 1));
        writeLargeBitmap(in() / test::entriesInDirectoryOrder(in()).front(), 7, 8000, 6000);
    }

    // Waits until `enough` says the run is where the test wants it; false after a minute.
    bool waitUntil(const std::function<bool()>& enough) const
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!enough()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // What the target holds once a killed run is gone: its hidden names (none should be left) and
    // the files it wrote. The FUSE layer keeps a file removed while open under a ".fuse_hidden"
    // name of its own until the dead process's handles are released, which it does after the
    // process has gone.
    struct LeftInTarget {
        std::vector<std::string> hidden;
        std::vector<std::string> written;
    };
    LeftInTarget leftInTarget() const
    {
        waitUntil([&] {
            for (const auto& name : test::entriesInDirectoryOrder(target_))
                if (name.starts_with(".fuse_hidden"))
                    return false;
            return true;
        });
        LeftInTarget left;
        for (const auto& name : test::entriesInDirectoryOrder(target_))
            (name.starts_with(".") ? left.hidden : left.written).push_back(name);
        return left;
    }

    std::optional<test::FuseExfatMount> mount_;
    fs::path target_;
};

// As many named temporary files in hand as the most jobs allow (twice 256): all of them go, and
// the count of files written is the count of files there.
TEST_F(CliOnExfatTest, SigtermWithTheMostNamedFilesInHandLeavesNoneAndCountsRight)
{
    writeSlowFirstFolder(700);
    const Started run = start({"-j", "256", in().string(), target_.string()}, temp_.path(), logs_.path());
    ASSERT_GT(run.pid, 0);
    // Up to 512 wait for the first file; how many are done before it is depends on how quickly the
    // file system takes new files, so half of them will do.
    const bool manyInHand = waitUntil([&] { return hiddenEntries(target_) >= 256; });
    const std::size_t inHand = hiddenEntries(target_);
    ::kill(run.pid, SIGTERM);
    const int status = waitFor(run);

    ASSERT_TRUE(manyInHand) << "only " << inHand << " files in hand";
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    const auto [hidden, written] = leftInTarget();
    EXPECT_THAT(hidden, IsEmpty()) << "named temporary files left of " << inHand;
    for (const auto& name : written)
        EXPECT_TRUE(isCompleteJpeg(target_ / name)) << name;
    EXPECT_EQ(test::readWhole(run.errPath),
              std::string("tamblewick-cli: stopped by SIGTERM, ") + std::to_string(written.size())
                  + (written.size() == 1 ? " file written\n" : " files written\n"));
}

// The fatal signals beyond the usual four clean up as they do: SIGUSR1 and SIGQUIT leave no named
// temporary file, every file written is complete and the line says how many.
TEST_F(CliOnExfatTest, SigusrOneAndSigquitLeaveNoTemporaryFile)
{
    writeSlowFirstFolder(60);
    for (const int signalNumber : {SIGUSR1, SIGQUIT}) {
        SCOPED_TRACE(signalNumber == SIGUSR1 ? "SIGUSR1" : "SIGQUIT");
        for (const auto& name : test::entriesInDirectoryOrder(target_))
            fs::remove(target_ / name);
        const Started run = start({"-j", "8", in().string(), target_.string()}, temp_.path(), logs_.path());
        ASSERT_GT(run.pid, 0);
        const bool inHand = waitUntil([&] { return hiddenEntries(target_) >= 8; });
        ::kill(run.pid, signalNumber);
        const int status = waitFor(run);
        ASSERT_TRUE(inHand);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signalNumber);
        const auto [hidden, written] = leftInTarget();
        EXPECT_THAT(hidden, IsEmpty());
        for (const auto& name : written)
            EXPECT_TRUE(isCompleteJpeg(target_ / name)) << name;
        EXPECT_EQ(test::readWhole(run.errPath),
                  std::string("tamblewick-cli: stopped by ") + (signalNumber == SIGUSR1 ? "SIGUSR1" : "SIGQUIT") + ", "
                      + std::to_string(written.size())
                      + (written.size() == 1 ? " file written\n" : " files written\n"));
    }
}

// SIGKILL leaves the named files in hand; the next run into the folder removes those of the names
// it writes, and a file that is not one of them stays.
TEST_F(CliOnExfatTest, TheNextRunRemovesWhatAKilledRunLeft)
{
    writeSlowFirstFolder(40);
    std::ofstream(target_ / ".notes.txt.abcdef") << "not a temporary file of this run's names";
    const Started killed = start({"-j", "8", in().string(), target_.string()}, temp_.path(), logs_.path());
    ASSERT_GT(killed.pid, 0);
    const bool leftSome = waitUntil([&] { return hiddenEntries(target_) > 8; });
    ::kill(killed.pid, SIGKILL);
    waitFor(killed);
    ASSERT_TRUE(leftSome);
    ASSERT_GT(hiddenEntries(target_), 1u) << "the killed run left nothing to remove";

    const Started next = start({"-j", "2", in().string(), target_.string()}, temp_.path(), logs_.path());
    const int status = waitFor(next);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << test::readWhole(next.errPath);
    std::vector<std::string> hidden;
    for (const auto& name : test::entriesInDirectoryOrder(target_))
        if (name.starts_with("."))
            hidden.push_back(name);
    EXPECT_THAT(hidden, ::testing::ElementsAre(".notes.txt.abcdef"));
    EXPECT_EQ(test::entriesInDirectoryOrder(target_).size(), 41u + 1u) << "every output and the notes";
}

} // namespace
} // namespace tamblewick
