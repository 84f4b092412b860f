// The engine at the edges of what the machine gives it: the processors the process may use, many
// more jobs than processors or files, the open-file limit, and a signal that comes while a worker
// puts a file in place.

#include "conversion/run/conversion_engine.h"
#include "conversion/run/engine_observer.h"
#include "conversion/transcoding/picture_holder.h"
#include "errors/errors.h"
#include "platform/current_directory.h"
#include "platform/pending_file.h"
#include "platform/processor_count.h"
#include "platform/signal_cleanup.h"
#include "support/child_process.h"
#include "support/recording_window.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kLimit = 30s;

// "f12", built so as GCC 12 at -O3 warns of an overlapping copy in "f" + std::to_string(12).
std::string numbered(const char* prefix, int number)
{
    std::string name = prefix;
    name += std::to_string(number);
    return name;
}

// Pins the calling process to the first two processors it may run on; false where it cannot be.
bool pinToTwoProcessors()
{
    cpu_set_t mine;
    CPU_ZERO(&mine);
    if (::sched_getaffinity(0, sizeof mine, &mine) != 0)
        return false;
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &mine)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    return ::sched_setaffinity(0, sizeof two, &two) == 0;
}

std::map<std::string, std::vector<std::uint8_t>> contentsOf(const fs::path& folder)
{
    std::map<std::string, std::vector<std::uint8_t>> contents;
    for (const auto& name : test::entriesInDirectoryOrder(folder))
        contents[name] = test::fileBytes(folder / name);
    return contents;
}

// ----- The processors a process may use --------------------------------------------------------

TEST(ProcessorCount, AQuotaIsRoundedUpToWholeProcessors)
{
    EXPECT_EQ(processorsOfQuota("150000 100000"), 2);
    EXPECT_EQ(processorsOfQuota("100000 100000"), 1);
    EXPECT_EQ(processorsOfQuota("1000 100000"), 1);
    EXPECT_EQ(processorsOfQuota("800000 100000"), 8);
    EXPECT_EQ(processorsOfQuota("max 100000"), std::nullopt);
    EXPECT_EQ(processorsOfQuota(""), std::nullopt);
    EXPECT_EQ(processorsOfQuota("12x 100000"), std::nullopt);
}

TEST(ProcessorCount, TheTightestQuotaOnTheWayToTheRootCounts)
{
    const test::TempDir root;
    fs::create_directories(root.path() / "a/b/c");
    const auto write = [&](const fs::path& group, const std::string& text) {
        std::ofstream(root.path() / group / "cpu.max") << text << '\n';
    };
    write("a", "300000 100000");
    write("a/b", "max 100000");
    write("a/b/c", "max 100000");
    EXPECT_EQ(quotaOfGroups(root.path().string(), "/a/b/c"), 3) << "an ancestor's quota, which nproc misses";
    write("a/b/c", "550000 100000");
    EXPECT_EQ(quotaOfGroups(root.path().string(), "/a/b/c"), 3);
    write("a/b", "120000 100000");
    EXPECT_EQ(quotaOfGroups(root.path().string(), "/a/b/c"), 2);
    EXPECT_EQ(quotaOfGroups(root.path().string(), "/a"), 3);
    EXPECT_EQ(quotaOfGroups(root.path().string(), "/"), std::nullopt);
}

TEST(ProcessorCount, AProcessPinnedToTwoProcessorsCountsTwo)
{
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
    if (CPU_COUNT(&mine) < 2)
        GTEST_SKIP() << "this process may run on one processor only";
    test::ChildProcess child([&] {
        if (!pinToTwoProcessors())
            return 2;
        return usableProcessors();
    });
    EXPECT_TRUE(child.wait(kLimit).exitedWith(2)) << child.wait();
}

// A cgroup of the test's own with a quota of one and a half processors: a process moved into it
// counts two, whatever it may run on.
TEST(ProcessorCount, ACpuQuotaOfTheProcessesGroupCaps)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a cgroup needs root";
    const fs::path group = fs::path("/sys/fs/cgroup") / numbered("tamblewick-test-", static_cast<int>(::getpid()));
    std::error_code error;
    if (!fs::exists("/sys/fs/cgroup/cgroup.controllers") || !fs::create_directory(group, error))
        GTEST_SKIP() << "no writable cgroup v2 hierarchy here";
    {
        std::ofstream quota(group / "cpu.max");
        quota << "150000 100000\n";
        quota.close();
        if (!quota) {
            fs::remove(group, error);
            GTEST_SKIP() << "the cpu controller is not enabled for new groups here";
        }
    }
    test::ChildProcess child([&] {
        std::ofstream procs(group / "cgroup.procs");
        procs << ::getpid() << '\n';
        procs.close();
        if (!procs)
            return 100;
        return usableProcessors();
    });
    const test::ChildEnd end = child.wait(kLimit);
    fs::remove(group, error);
    if (end.exitedWith(100))
        GTEST_SKIP() << "a process could not be moved into the test's cgroup";
    EXPECT_TRUE(end.exitedWith(std::min(2, static_cast<int>(std::thread::hardware_concurrency())))) << end;
}

// ----- Many jobs ---------------------------------------------------------------------------------

// 64 jobs on two processors over real bitmaps write what one job writes, and no more workers
// than files are made.
TEST(EngineLimits, SixtyFourJobsPinnedToTwoProcessorsWriteWhatOneJobWrites)
{
    const test::TempDir temp;
    const fs::path in = temp.path() / "in";
    fs::create_directories(in);
    for (std::uint32_t i = 0; i < 40; ++i)
        test::writeSmallBitmap(in / (numbered("p", static_cast<int>(i)) + ".bmp"), i + 1);
    const auto runAt = [&](int jobs, const fs::path& out) {
        test::ChildProcess child([&] {
            pinToTwoProcessors();
            fs::create_directories(out);
            test::RecordingWindow window;
            window.sourceFolder = in.string();
            window.targetFolder = out.string();
            ConversionEngine::Options options;
            options.jobs = jobs;
            ConversionEngine engine(std::move(options));
            return runConversion(window, engine) == RunEnd::Finished && window.position == 40 ? 0 : 1;
        });
        return child.wait(kLimit);
    };
    const test::ChildEnd one = runAt(1, temp.path() / "one");
    const test::ChildEnd many = runAt(64, temp.path() / "many");
    ASSERT_TRUE(one.exitedWith(0)) << one;
    ASSERT_TRUE(many.exitedWith(0)) << many;
    EXPECT_EQ(contentsOf(temp.path() / "many"), contentsOf(temp.path() / "one"));
    EXPECT_EQ(contentsOf(temp.path() / "many").size(), 40u);
}

// ----- The open-file limit -----------------------------------------------------------------------

// Stand-in files with named temporary files, which keep a descriptor each while in hand.
ConversionEngine::MakePreparer namedStandIns(const fs::path& folder)
{
    return [folder](const RunSettings&, BandHelp*) -> ConversionEngine::PrepareFile {
        return [folder](const std::string& name, PictureHolder&) {
            PendingFile file((folder / (name + ".jpg")).string());
            const std::uint8_t byte = static_cast<std::uint8_t>(name.back());
            file.write(std::span(&byte, 1));
            return file;
        };
    };
}

// Options for `jobs` jobs that prepare namedStandIns in `folder`.
ConversionEngine::Options standInOptions(int jobs, const fs::path& folder)
{
    ConversionEngine::Options options;
    options.jobs = jobs;
    options.keepPicture = false;
    options.makePreparer = namedStandIns(folder);
    return options;
}

struct DescriptorCase {
    const char* name;
    rlim_t openFiles;
    bool written; // false: refused before anything is written
};

class DescriptorLimitTest : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(DescriptorLimitTest, TwoHundredFiftySixJobsStayWithinTheLimitOrAreRefusedBeforeWriting)
{
    const DescriptorCase& row = GetParam();
    const test::TempDir target;
    test::ChildSetup setup;
    setup.limits.openFiles = row.openFiles;
    test::ChildProcess child(
        [&] {
            forceNamedTemporaryFiles(true);
            ConversionEngine::Options options = standInOptions(256, target.path());
            test::EngineObserver observer;
            ConversionEngine engine(std::move(options), &observer);
            test::RecordingWindow window;
            for (int i = 0; i < 600; ++i)
                window.fileList.push_back(numbered("f", i));
            try {
                engine.convertListedFiles(window, RunSettings{target.path().string(), 50}, 600);
            } catch (...) {
                const std::string text = errorMessage(std::current_exception());
                test::reportToParent(text);
                return 1;
            }
            return window.position == 600 ? 0 : 2;
        },
        std::move(setup));
    const std::string report = child.readReport(kLimit);
    const test::ChildEnd& end = child.wait(kLimit);
    const auto entries = test::entriesInDirectoryOrder(target.path());
    if (row.written) {
        EXPECT_TRUE(end.exitedWith(0)) << end << ": " << report;
        EXPECT_EQ(entries.size(), 600u);
    } else {
        EXPECT_TRUE(end.exitedWith(1)) << end;
        EXPECT_THAT(report, ::testing::HasSubstr("Too many open files"));
        EXPECT_THAT(entries, ::testing::IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, DescriptorLimitTest,
                         ::testing::Values(DescriptorCase{"AUsersSoftLimit", 1024, true},
                                           DescriptorCase{"SixtyFour", 64, true},
                                           DescriptorCase{"TooFewForOneFile", 16, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// ----- A signal while a worker puts a file in place ----------------------------------------------

std::atomic<int> placingsStarted{0};
std::atomic<int> placingsEnded{0};

void reportPlacingsEnded(int) noexcept
{
    const int counts[2] = {placingsStarted.load(), placingsEnded.load()};
    test::reportToParent({reinterpret_cast<const char*>(counts), sizeof counts});
}

// SIGTERM sent while a worker is in the middle of putting the first file in place (its count held
// there on purpose) is acted on only once that placing has ended; the file stays, complete.
TEST(EngineLimits, SigtermAtThirtyTwoJobsWaitsForThePlacingInHand)
{
    const test::TempDir target;
    test::ChildProcess child([&] {
        removeTemporaryFilesOnSignals({SIGINT, SIGTERM, SIGHUP}, &reportPlacingsEnded);
        forceNamedTemporaryFiles(true);
        ConversionEngine::Options options = standInOptions(32, target.path());
        test::EngineObserver observer;
        observer.onPlaced = [](const std::string&) {
            ++placingsStarted;
            const char in = 'p';
            test::reportToParent({&in, 1});
            std::this_thread::sleep_for(300ms);
            ++placingsEnded;
        };
        ConversionEngine engine(std::move(options), &observer);
        test::RecordingWindow window;
        for (int i = 0; i < 200; ++i)
            window.fileList.push_back(numbered("f", i));
        engine.convertListedFiles(window, RunSettings{target.path().string(), 50}, 200);
        return 3;
    });
    ASSERT_EQ(child.readReport(kLimit, 1), "p") << child.wait();
    child.signal(SIGTERM);
    int counts[2] = {-1, -1};
    const std::string report = child.readReport(kLimit, sizeof counts);
    const test::ChildEnd& end = child.wait(kLimit);

    ASSERT_TRUE(end.endedBy(SIGTERM)) << end;
    ASSERT_EQ(report.size(), sizeof counts);
    std::memcpy(counts, report.data(), sizeof counts);
    EXPECT_GE(counts[1], 1);
    EXPECT_EQ(counts[0], counts[1]) << "the signal was acted on while a file was being placed";
    std::vector<std::string> placed;
    for (int i = 0; i < counts[1]; ++i)
        placed.push_back(numbered("f", i) + ".jpg");
    auto entries = test::entriesInDirectoryOrder(target.path());
    std::sort(entries.begin(), entries.end());
    std::sort(placed.begin(), placed.end());
    EXPECT_EQ(entries, placed) << "the files placed, in list order, and no temporary file";
}

// ----- A list that grows while the run goes on ---------------------------------------------------

// Names added from another thread while the run goes on, some while every worker sits idle, are
// placed and told in list order, and the run ends once the list is closed and all are done.
TEST(EngineLimits, NamesAddedWhileTheRunGoesOnAreConvertedInListOrder)
{
    for (const int jobs : {1, 4}) {
        const test::TempDir target;
        ConversionEngine::Options options = standInOptions(jobs, target.path());
        test::EngineObserver observer;
        std::vector<std::string> shown;
        observer.onShown = [&](const std::string& name) { shown.push_back(name); };
        ConversionEngine engine(std::move(options), &observer);
        RunFiles files({"f0", "f1"});
        std::thread feeder([&] {
            for (int i = 2; i < 30; ++i) {
                if (i % 10 == 0)
                    std::this_thread::sleep_for(20ms); // the workers have run out of files meanwhile
                files.add(numbered("f", i));
            }
            files.close();
        });
        const auto started = std::chrono::steady_clock::now();
        engine.run(files, RunSettings{target.path().string(), 50}, observer, nullptr);
        feeder.join();

        std::vector<std::string> expected;
        for (int i = 0; i < 30; ++i)
            expected.push_back(numbered("f", i));
        EXPECT_EQ(shown, expected) << jobs << " jobs";
        EXPECT_EQ(test::entriesInDirectoryOrder(target.path()).size(), 30u) << jobs << " jobs";
        EXPECT_LT(std::chrono::steady_clock::now() - started, kLimit);
    }
}

} // namespace
} // namespace tamblewick
