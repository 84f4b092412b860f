/*
 * Runs ParallelLoop over converters that only sleep and fail as scripted, to see what the window
 * is told while files finish out of order, then compares a real parallel conversion with a
 * sequential one. The loop tests list names in the window, hand ScriptedFiles::maker() to the loop
 * through loopOptions() and read back its logs or counters. Workers share those logs under one
 * mutex. The scripted delays decide which files overlap, so the expected results rest on them.
 */
#include "conversion/conversion_run.h"
#include "conversion/run_parallel.h"
#include "platform/current_directory.h"
#include "support/recording_window.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAre;

// How a fake file behaves: how long its conversion takes and whether it fails.
struct Behaviour {
    std::chrono::milliseconds takes{0};
    bool fails = false;
};

// Converters that follow a script per name and log when each file starts and finishes.
class ScriptedFiles {
public:
    explicit ScriptedFiles(std::map<std::string, Behaviour> script) : script_(std::move(script)) {}

    // The outer function is called once for each worker, which is what convertersMade counts, and
    // the inner one for each file. Both hold this, so the ScriptedFiles must outlive the loop; the
    // tests declare it first.
    ParallelLoop::MakeConverter maker()
    {
        return [this](const RunSettings&) {
            ++convertersMade;
            return [this](const std::string& name) { convert(name); };
        };
    }

    // Returns a copy made under the lock, so a test may look while workers are still adding names.
    std::vector<std::string> started() const
    {
        const std::lock_guard lock(mutex_);
        return started_;
    }
    std::vector<std::string> finished() const
    {
        const std::lock_guard lock(mutex_);
        return finished_;
    }

    std::atomic<int> convertersMade{0};
    std::atomic<int> mostAtOnce{0};

private:
    // Sleeps without the lock so that other workers can overlap. A failing file is logged as
    // finished and taken off the count before it throws, so finished() means no longer running,
    // not converted well.
    void convert(const std::string& name)
    {
        {
            const std::lock_guard lock(mutex_);
            started_.push_back(name);
            // The lock makes this read, compare and store one step. A second file arriving while
            // one runs makes atOnce_ 2 and the peak 2; the peak stays 2 when atOnce_ drops back.
            mostAtOnce = std::max(mostAtOnce.load(), ++atOnce_);
        }
        // A name missing from the script takes no time and succeeds. The map is const, so workers
        // may read it together without the lock.
        const Behaviour behaviour = script_.count(name) ? script_.at(name) : Behaviour{};
        std::this_thread::sleep_for(behaviour.takes);
        {
            const std::lock_guard lock(mutex_);
            finished_.push_back(name);
            --atOnce_;
        }
        if (behaviour.fails)
            throw std::runtime_error(name + " broke");
    }

    const std::map<std::string, Behaviour> script_;
    mutable std::mutex mutex_;
    std::vector<std::string> started_;
    std::vector<std::string> finished_;
    int atOnce_ = 0;
};

// With keepGoing left empty, the first failure in list order ends the run by an exception; a
// function given there is told of each failure and the run goes on. An empty makeConverter leaves
// the loop to its own real conversion.
ParallelLoop::Options loopOptions(int jobs, ParallelLoop::MakeConverter makeConverter,
                                  ParallelLoop::ReportFailure keepGoing = {})
{
    ParallelLoop::Options options;
    options.jobs = jobs;
    options.makeConverter = std::move(makeConverter);
    options.keepGoing = std::move(keepGoing);
    return options;
}

class ParallelLoopTest : public ::testing::Test {
protected:
    test::RecordingWindow window;

    // Turns the outcome into text to compare, so a failure that does not come shows as a plain
    // mismatch with "no error". Exceptions not derived from std::runtime_error pass through and
    // fail the test.
    std::string runExpectingError(ParallelLoop& loop)
    {
        try {
            loop.convertListedFiles(window, RunSettings{"out", 50}, window.fileListCount());
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "no error";
    }
};

TEST_F(ParallelLoopTest, ProgressFollowsListOrderWhateverOrderFilesFinishIn)
{
    window.fileList = {"0", "1", "2", "3", "4", "5", "6", "7"};
    std::map<std::string, Behaviour> script;
    // File 0 sleeps 5 * (8 - 0) = 40 ms and file 7 only 5 ms, so with three jobs file 2 (30 ms) is
    // due before file 0 and its progress has to wait.
    for (int i = 0; i < 8; ++i)
        script[std::to_string(i)] = Behaviour{std::chrono::milliseconds(5 * (8 - i))}; // later ones are quicker
    ScriptedFiles files(script);
    const auto runThread = std::this_thread::get_id();
    window.onProgress = [&](int position) {
        EXPECT_EQ(std::this_thread::get_id(), runThread) << "the window is only touched from the run's thread";
        const auto finished = files.finished();
        // Position p promises that files 0 to p - 1 are done: at 3, files 0, 1 and 2 must be in
        // the log already.
        for (int i = 0; i < position; ++i)
            EXPECT_THAT(finished, ::testing::Contains(std::to_string(i))) << "at position " << position;
    };
    ParallelLoop loop(loopOptions(3, files.maker()));

    loop.convertListedFiles(window, RunSettings{"out", 50}, 8);

    EXPECT_THAT(window.callsOf("setProgressPosition"),
                ElementsAre("setProgressPosition 1", "setProgressPosition 2", "setProgressPosition 3",
                            "setProgressPosition 4", "setProgressPosition 5", "setProgressPosition 6",
                            "setProgressPosition 7", "setProgressPosition 8"));
    EXPECT_THAT(files.started(), ElementsAreArray(window.fileList)) << "files are started in list order";
    EXPECT_EQ(files.convertersMade, 3);
}

TEST_F(ParallelLoopTest, NeverMoreWorkersThanFiles)
{
    window.fileList = {"a", "b"};
    ScriptedFiles files({});
    ParallelLoop loop(loopOptions(16, files.maker()));
    loop.convertListedFiles(window, RunSettings{"out", 50}, 2);
    EXPECT_EQ(files.convertersMade, 2);
    EXPECT_EQ(window.position, 2);
}

TEST_F(ParallelLoopTest, LargeFilesGoOneAtATimeSmallOnesTogether)
{
    // 2 jobs of 40 bytes each: two 100-byte files never share the 80 bytes, 10-byte ones do.
    for (const auto& [names, expectedAtOnce] :
         {std::pair{std::vector<std::string>{"big1", "big2", "big3"}, 1},
          std::pair{std::vector<std::string>{"small1", "small2", "small3", "small4"}, 2}}) {
        window.fileList = names;
        std::map<std::string, Behaviour> script;
        for (const auto& name : names)
            script[name] = Behaviour{40ms, false};
        ScriptedFiles files(script);
        auto options = loopOptions(2, files.maker());
        // One big file alone is over the 80 bytes, so it has to be let through when nothing else
        // is in hand, or the loop would never get past it. Two small ones need only 20, which
        // leaves the two jobs as their limit.
        options.bytesInHandPerJob = 40;
        options.sizeOf = [](const std::string& name) -> std::uint64_t { return name.starts_with("big") ? 100 : 10; };
        ParallelLoop loop(std::move(options));

        loop.convertListedFiles(window, RunSettings{"out", 50}, static_cast<int>(names.size()));

        EXPECT_EQ(files.mostAtOnce, expectedAtOnce) << names.front();
        EXPECT_THAT(files.started(), ElementsAreArray(names));
    }
}

TEST_F(ParallelLoopTest, FirstFailingFileInListOrderIsReported)
{
    // c fails at once, b fails later: b comes first in the list, so b's error is the run's.
    window.fileList = {"a", "b", "c", "d", "e"};
    ScriptedFiles files({{"a", {60ms, false}}, {"b", {120ms, true}}, {"c", {0ms, true}}});
    ParallelLoop loop(loopOptions(3, files.maker()));

    // With a, b and c running together, c fails about 120 ms before b, so its error has to be held
    // until the files listed before it are settled.
    EXPECT_EQ(runExpectingError(loop), "b broke");

    EXPECT_THAT(window.callsOf("setProgressPosition"), ElementsAre("setProgressPosition 1"));
    EXPECT_THAT(files.finished(), ::testing::IsSupersetOf({"a", "b"}));
}

TEST_F(ParallelLoopTest, StartsNoFileAfterAFailureAndLetsStartedOnesFinish)
{
    // a is still being written when b fails: a is finished before the error leaves, c never starts.
    window.fileList = {"a", "b", "c", "d"};
    ScriptedFiles files({{"a", {100ms, false}}, {"b", {0ms, true}}});
    ParallelLoop loop(loopOptions(2, files.maker()));

    EXPECT_EQ(runExpectingError(loop), "b broke");

    EXPECT_THAT(files.started(), UnorderedElementsAre("a", "b"));
    EXPECT_THAT(files.finished(), UnorderedElementsAre("a", "b"));
    // a still had 100 ms to go when b failed, yet it is counted, because it comes before b in the
    // list.
    EXPECT_EQ(window.position, 1);
}

TEST_F(ParallelLoopTest, OneJobStopsAtTheFailingFile)
{
    window.fileList = {"a", "b", "c"};
    ScriptedFiles files({{"b", {0ms, true}}});
    ParallelLoop loop(loopOptions(1, files.maker()));

    EXPECT_EQ(runExpectingError(loop), "b broke");
    EXPECT_THAT(files.started(), ElementsAre("a", "b"));
    EXPECT_EQ(window.position, 1);
}

// While b sleeps for 40 ms, the other job can get through c and d to e, which fails at once; its
// report must still wait for b's. Failed files count as progress too, so the position reaches 6.
TEST_F(ParallelLoopTest, KeepGoingReportsEachFailureInListOrderAndConvertsTheRest)
{
    window.fileList = {"a", "b", "c", "d", "e", "f"};
    ScriptedFiles files({{"b", {40ms, true}}, {"e", {0ms, true}}});
    std::vector<std::string> reported;
    ParallelLoop loop(loopOptions(2, files.maker(), [&](const std::string& name, std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reported.push_back(name + ": " + e.what());
        }
    }));

    loop.convertListedFiles(window, RunSettings{"out", 50}, 6);

    EXPECT_THAT(reported, ElementsAre("b: b broke", "e: e broke"));
    EXPECT_THAT(files.started(), UnorderedElementsAre("a", "b", "c", "d", "e", "f"));
    EXPECT_EQ(window.position, 6);
}

TEST_F(ParallelLoopTest, AFailureOnTheRunsThreadStopsTheWorkers)
{
    window.fileList = {"a", "b", "c", "d", "e", "f", "g", "h"};
    std::map<std::string, Behaviour> script;
    for (const auto& name : window.fileList)
        script[name] = Behaviour{30ms, false};
    // The failure of a makes the loop call the reporter, which throws. The other files take 30 ms
    // each, so the run should stop long before the list is used up; how many were started by then
    // depends on timing, hence only an upper bound below.
    script["a"] = Behaviour{0ms, true};
    ScriptedFiles files(script);
    ParallelLoop loop(loopOptions(2, files.maker(), [](const std::string&, std::exception_ptr) {
        throw std::runtime_error("report failed");
    }));

    EXPECT_EQ(runExpectingError(loop), "report failed");
    EXPECT_LT(files.started().size(), 8u) << "no new file after the run's own failure";
}

// The real transcoding: the parallel run leaves exactly what the one-at-a-time run leaves.
TEST(ParallelRunTest, WritesTheSameFilesAndMakesTheSameCallsAsTheSequentialRun)
{
    const CurrentDirectoryGuard restoreDirectory;
    const test::TempDir temp;
    const fs::path in = temp.path() / "in";
    fs::create_directories(in);
    fs::create_directories(temp.path() / "one");
    fs::create_directories(temp.path() / "many");
    for (std::uint32_t i = 0; i < 12; ++i)
        test::writeSmallBitmap(in / ("picture" + std::to_string(i) + ".bmp"), i + 1);

    test::RecordingWindow sequential;
    sequential.sourceFolder = in.string();
    sequential.targetFolder = (temp.path() / "one").string();
    runConversion(sequential);

    test::RecordingWindow parallel;
    parallel.sourceFolder = in.string();
    parallel.targetFolder = (temp.path() / "many").string();
    ParallelLoop loop(loopOptions(4, {}));
    EXPECT_EQ(runConversion(parallel, loop), RunEnd::finished);

    EXPECT_EQ(parallel.calls, sequential.calls);
    for (const auto& name : test::entriesInDirectoryOrder(temp.path() / "one")) {
        EXPECT_TRUE(test::looksLikeJpeg(temp.path() / "one" / name)) << name;
        EXPECT_EQ(test::fileBytes(temp.path() / "many" / name), test::fileBytes(temp.path() / "one" / name)) << name;
    }
    // The comparison above goes through the sequential run's names only; this count catches
    // anything extra in the parallel run's folder, such as a temporary file left behind.
    EXPECT_EQ(test::entriesInDirectoryOrder(temp.path() / "many").size(), 12u);
}

} // namespace
} // namespace tamblewick
