#include "conversion/run/conversion_engine.h"
#include "conversion/run/conversion_run.h"
#include "conversion/run/engine_observer.h"
#include "conversion/transcoding/picture_holder.h"
#include "conversion/transcoding/transcoder.h"
#include "errors/errors.h"
#include "platform/current_directory.h"
#include "support/recording_window.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// 1 has to stay in the list: the same-folder test compares every other count with entry 1 of its
// maps, and operator[] would quietly supply an empty one. 8 exceeds the six files of the longest
// Scenario, so that case has more jobs than work.
const std::vector<int> kJobCounts = {1, 2, 3, 8};

// Without a maker the option stays an empty function, and the same-folder test expects real JPEGs
// from an engine built that way. The remaining options keep their defaults until a test sets them
// on the returned value.
ConversionEngine::Options engineOptions(int jobs, ConversionEngine::MakePreparer makePreparer = {})
{
    ConversionEngine::Options options;
    options.jobs = jobs;
    options.makePreparer = std::move(makePreparer);
    return options;
}

std::string messageOf(const std::exception_ptr& error)
{
    return errorMessage(error);
}

// The bytes of every entry of a folder, hidden ones included, by name.
std::map<std::string, std::vector<std::uint8_t>> folderContents(const fs::path& folder)
{
    // Keyed by name, so two folders compare equal whatever order the file system lists them in,
    // and a temporary file left behind shows up as an extra key.
    std::map<std::string, std::vector<std::uint8_t>> contents;
    for (const auto& name : test::entriesInDirectoryOrder(folder))
        contents[name] = test::fileBytes(folder / name);
    return contents;
}

// Hidden entries are kept here too, which lets a final check catch a leftover temporary file. A
// caller that looks in the middle of a run has to skip the names starting with a dot itself.
std::set<std::string> namesIn(const fs::path& folder)
{
    const auto entries = test::entriesInDirectoryOrder(folder);
    return {entries.begin(), entries.end()};
}

// ----- The real transcoding, with stand-ins for slow and late-failing files --------------------

struct Scenario {
    // Becomes the last part of the test's name, so it must be unique within the suite and made of
    // letters and digits.
    std::string name;
    std::vector<std::string> listed; // the file list, in this order
    std::set<std::string> slow; // prepared only after a pause, so later files finish first
    std::set<std::string> failing; // fail late: after a pause, once their JPEG is pending
    // When false, the first failure in list order ends the run with its error; when true, it goes
    // to the observer's onFailed and the run carries on.
    bool keepGoing = false;
    // What a one-job run gives: the error that ends it ("" for none), the failures reported with
    // keep-going, and each output name with the listed name whose picture it must hold.
    std::string expectedError;
    // Each entry has the form "name: message" that run() builds, in order of reporting. Here and
    // in expectedError, "OUT/" stands for the target folder of the one-job run.
    std::vector<std::string> expectedReports;
    std::map<std::string, std::string> expectedOutputs;
};

// What a run left: all the window saw, its error, its reports and the target folder's files.
struct RunResult {
    std::vector<std::string> calls;
    // Stays empty when the run ends without an exception, which matches the "" of
    // Scenario::expectedError.
    std::string error;
    std::vector<std::string> reports;
    std::map<std::string, std::vector<std::uint8_t>> files;
};

// Wraps the real preparer, so the bytes are those of a true conversion and just the timing and the
// failures are staged. The lambdas keep a reference to the scenario, which must outlive the
// engine; the one from GetParam() does.
ConversionEngine::MakePreparer standIns(const Scenario& scenario)
{
    return [&scenario](const RunSettings& settings, BandHelp*) -> ConversionEngine::PrepareFile {
        auto real = ConversionEngine::transcodingPreparer(settings);
        // `real` is a local of the outer lambda, so it is captured by value; a reference would
        // dangle as soon as the maker returns. Each call of the maker thus yields a preparer with
        // its own copy.
        return [&scenario, real](const std::string& name, PictureHolder& holder) {
            if (scenario.slow.contains(name))
                std::this_thread::sleep_for(60ms);
            PendingFile file = real(name, holder);
            // The failure comes after real() has returned, so unwinding destroys a pending file
            // that was not committed. The tests then require that nothing of it is left in the
            // target folder.
            if (scenario.failing.contains(name)) {
                std::this_thread::sleep_for(60ms);
                throw EWriteError();
            }
            return file;
        };
    };
}

// Each scenario gets its own temporary folder: the bitmaps in "in", one "out..." folder per run,
// and "alone" for the reference JPEGs. All runs of a scenario read the same sources.
class EngineScenarioTest : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override
    {
        fs::create_directories(source());
        // A different seed per file makes the pictures differ, so a JPEG stored under the wrong
        // name shows in the byte comparison. In the collision scenarios x.bmp and x.BMP are two
        // pictures competing for x.jpg, which needs a case-sensitive file system.
        std::uint32_t seed = 1;
        for (const auto& name : GetParam().listed)
            test::writeSmallBitmap(source() / name, seed++);
    }

    fs::path source() const { return temp_.path() / "in"; }

    // Does one whole conversion into a folder of its own and gathers everything that can be
    // compared. An exception becomes part of the result instead of ending the test, since for many
    // scenarios it is the expected outcome.
    RunResult run(int jobs, bool keepPicture = true)
    {
        const fs::path target = temp_.path() / targetName(jobs, keepPicture);
        fs::create_directories(target);
        // The listed names are bare file names, so the sources are found just while the current
        // directory is the source folder. The guard has to be made before the change, while the
        // old directory is still current.
        const CurrentDirectoryGuard restore;
        EXPECT_TRUE(changeCurrentDirectory(source().string()));

        const Scenario& scenario = GetParam();
        RunResult result;
        ConversionEngine::Options options;
        options.jobs = jobs;
        options.keepPicture = keepPicture;
        options.makePreparer = standIns(scenario);
        options.keepGoing = scenario.keepGoing;
        test::EngineObserver observer;
        observer.onFailed = [&](const std::string& name, const std::exception_ptr& error) {
            result.reports.push_back(name + ": " + messageOf(error));
        };
        // The engine gets the observer by pointer, so the observer is declared first and is
        // destroyed after the engine.
        ConversionEngine engine(std::move(options), &observer);
        test::RecordingWindow window;
        window.fileList = scenario.listed;
        try {
            // The 50 must equal the one convertedAlone() passes to prepare(), or the byte
            // comparison between the two would fail.
            engine.convertListedFiles(window, RunSettings{target.string(), 50},
                                      static_cast<int>(scenario.listed.size()));
        } catch (...) {
            result.error = messageOf(std::current_exception());
        }
        result.calls = window.calls;
        // Read while the engine still exists, so the folder shows what convertListedFiles() itself
        // left behind, before the engine's destructor has run.
        result.files = folderContents(target);
        return result;
    }

    // Gives "out1" for the reference run and, for example, "out8-without-pictures" for eight jobs
    // without pictures. The message rewriting below spells "out1" out by hand, so a change of this
    // pattern must be made there as well.
    static std::string targetName(int jobs, bool keepPicture)
    {
        return std::string("out") + std::to_string(jobs) + (keepPicture ? "" : "-without-pictures");
    }

    // The JPEG of one listed name converted on its own.
    std::vector<std::uint8_t> convertedAlone(const std::string& listedName)
    {
        // One folder per listed name, because x.bmp and x.BMP both produce x.jpg and would
        // otherwise meet in the same place.
        const fs::path folder = temp_.path() / "alone" / listedName;
        fs::create_directories(folder);
        const CurrentDirectoryGuard restore;
        EXPECT_TRUE(changeCurrentDirectory(source().string()));
        Transcoder transcoder;
        PictureHolder holder;
        transcoder.prepare(listedName, folder.string(), 50, holder).commit();
        return test::fileBytes(folder / test::jpegNameFor(listedName));
    }

    // Output paths in messages name the target of the one-job run.
    std::string inOneJobTarget(const std::string& text) const
    {
        // Turns "Cannot create file OUT/x.jpg for x.BMP: ..." into the same text with the full
        // path of out1 before x.jpg. The first marker alone is replaced, and a text without one
        // comes back unchanged.
        std::string result = text;
        const std::string marker = "OUT/";
        if (const auto at = result.find(marker); at != std::string::npos)
            result.replace(at, marker.size(), (temp_.path() / "out1").string() + "/");
        return result;
    }

    test::TempDir temp_;
};

// Works in two steps: the one-job run is checked against the outcome written in the scenario, then
// each other run is checked against the one-job run. Without the first step, a mistake shared by
// all job counts would go unnoticed.
TEST_P(EngineScenarioTest, EveryNumberOfJobsLeavesWhatOneJobLeaves)
{
    const Scenario& scenario = GetParam();
    const RunResult one = run(1);

    EXPECT_EQ(one.error, inOneJobTarget(scenario.expectedError));
    std::vector<std::string> reports;
    for (const auto& report : scenario.expectedReports)
        reports.push_back(inOneJobTarget(report));
    EXPECT_THAT(one.reports, ElementsAreArray(reports));
    std::set<std::string> expectedNames;
    for (const auto& [output, listed] : scenario.expectedOutputs) {
        expectedNames.insert(output);
        // An ASSERT, because at() on the next line would throw for a missing output and hide which
        // one it was.
        ASSERT_TRUE(one.files.contains(output)) << output;
        EXPECT_EQ(one.files.at(output), convertedAlone(listed)) << output << " holds " << listed;
    }
    std::set<std::string> names;
    for (const auto& [name, bytes] : one.files)
        names.insert(name);
    EXPECT_EQ(names, expectedNames) << "no other file, and no temporary file, is left";

    for (const bool keepPicture : {true, false}) {
        for (const int jobs : kJobCounts) {
            // This combination is the reference itself; running it again would write into out1,
            // which already holds its files. Seven runs remain to be compared.
            if (jobs == 1 && keepPicture)
                continue;
            const RunResult many = run(jobs, keepPicture);
            const std::string target = (temp_.path() / targetName(jobs, keepPicture)).string() + "/";
            // Messages contain the folder of their own run, so ".../out3/x.jpg" is rewritten to
            // ".../out1/x.jpg" before the comparison. Text without a path, such as a plain write
            // error, passes through unchanged.
            auto sameTarget = [&](std::string text) {
                const std::string oneTarget = (temp_.path() / "out1").string() + "/";
                if (const auto at = text.find(target); at != std::string::npos)
                    text.replace(at, target.size(), oneTarget);
                return text;
            };
            const std::string label = std::to_string(jobs) + " jobs" + (keepPicture ? "" : " without pictures");
            EXPECT_EQ(many.calls, one.calls) << label;
            EXPECT_EQ(sameTarget(many.error), one.error) << label;
            std::vector<std::string> manyReports;
            for (const auto& report : many.reports)
                manyReports.push_back(sameTarget(report));
            EXPECT_EQ(manyReports, one.reports) << label;
            EXPECT_EQ(many.files, one.files) << label;
        }
    }
}

// Maps each output name back to the listed name whose picture it must hold. Two listed names with
// the same output would overwrite each other here, so the collision scenarios pass just the name
// that wins, the earlier one in the list.
std::map<std::string, std::string> outputsOf(const std::vector<std::string>& listedNames)
{
    std::map<std::string, std::string> outputs;
    for (const auto& name : listedNames)
        outputs[test::jpegNameFor(name)] = name;
    return outputs;
}

// The text errorMessage() is expected to give for the EWriteError thrown in standIns().
const std::string kWriteError = "Stream write error";

// Values follow the field order: name, listed, slow, failing, keepGoing, error, reports, outputs.
// When b and e of a to f fail, stopping at the first leaves a.jpg alone, while keep-going leaves
// a, c, d and f and two reports. In the collision rows the earlier of the two names is the slow
// one, so the later can be ready first; the earlier must still win the output name, since list
// order decides and not finishing order.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, EngineScenarioTest,
    ::testing::Values(
        Scenario{"AllGood",
                 {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp", "f.bmp"},
                 {"a.bmp", "c.bmp"},
                 {},
                 false,
                 "",
                 {},
                 outputsOf({"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp", "f.bmp"})},
        Scenario{
            "FirstFailsLate", {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"}, {}, {"a.bmp"}, false, kWriteError, {}, {}},
        Scenario{"MiddleFailsLate",
                 {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"},
                 {},
                 {"c.bmp"},
                 false,
                 kWriteError,
                 {},
                 outputsOf({"a.bmp", "b.bmp"})},
        Scenario{"LastFailsLate",
                 {"a.bmp", "b.bmp", "c.bmp", "d.bmp"},
                 {"a.bmp"},
                 {"d.bmp"},
                 false,
                 kWriteError,
                 {},
                 outputsOf({"a.bmp", "b.bmp", "c.bmp"})},
        Scenario{"TwoFailuresStopAtTheFirst",
                 {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp", "f.bmp"},
                 {},
                 {"b.bmp", "e.bmp"},
                 false,
                 kWriteError,
                 {},
                 outputsOf({"a.bmp"})},
        Scenario{"TwoFailuresKeepGoing",
                 {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp", "f.bmp"},
                 {},
                 {"b.bmp", "e.bmp"},
                 true,
                 "",
                 {"b.bmp: " + kWriteError, "e.bmp: " + kWriteError},
                 outputsOf({"a.bmp", "c.bmp", "d.bmp", "f.bmp"})},
        Scenario{"CaseCollisionAtTheStart",
                 {"x.bmp", "x.BMP", "a.bmp", "b.bmp"},
                 {"x.bmp"},
                 {},
                 false,
                 "Cannot create file OUT/x.jpg for x.BMP: already written for x.bmp",
                 {},
                 outputsOf({"x.bmp"})},
        Scenario{"CaseCollisionInTheMiddle",
                 {"a.bmp", "X.bmp", "b.bmp", "X.BMP", "c.bmp"},
                 {"X.bmp"},
                 {},
                 false,
                 "Cannot create file OUT/X.jpg for X.BMP: already written for X.bmp",
                 {},
                 outputsOf({"a.bmp", "X.bmp", "b.bmp"})},
        Scenario{"CaseCollisionAtTheEnd",
                 {"a.bmp", "b.bmp", "x.BMP", "x.bmp"},
                 {"x.BMP"},
                 {},
                 false,
                 "Cannot create file OUT/x.jpg for x.bmp: already written for x.BMP",
                 {},
                 outputsOf({"a.bmp", "b.bmp", "x.BMP"})},
        Scenario{"CaseCollisionKeepGoing",
                 {"x.bmp", "a.bmp", "x.BMP", "b.bmp"},
                 {"x.bmp"},
                 {},
                 true,
                 "",
                 {"x.BMP: Cannot create file OUT/x.jpg for x.BMP: already written for x.bmp"},
                 outputsOf({"x.bmp", "a.bmp", "b.bmp"})}),
    [](const ::testing::TestParamInfo<Scenario>& row) { return row.param.name; });

// The whole run, the same folder as source and target: the listing is complete before the first
// file is written, at any number of jobs.
TEST(EngineRunTest, SameFolderAsSourceAndTargetAtEveryNumberOfJobs)
{
    const CurrentDirectoryGuard restore;
    const test::TempDir temp;
    // Keyed by job count first and file name second; the folders themselves differ, but the names
    // and bytes in them must not.
    std::map<int, std::map<std::string, std::vector<std::uint8_t>>> contents;
    std::map<int, std::vector<std::string>> calls;
    for (const int jobs : kJobCounts) {
        const fs::path folder = temp.path() / std::to_string(jobs);
        fs::create_directories(folder);
        // Nine files, one more than the largest job count, so that even eight workers cannot take
        // everything at once.
        for (std::uint32_t i = 0; i < 9; ++i)
            test::writeSmallBitmap(folder / (std::string("p") + std::to_string(i) + ".bmp"), i + 1);
        test::RecordingWindow window;
        window.sourceFolder = folder.string();
        window.targetFolder = folder.string();
        ConversionEngine engine(engineOptions(jobs));
        EXPECT_EQ(runConversion(window, engine), RunEnd::Finished);
        contents[jobs] = folderContents(folder);
        calls[jobs] = window.calls;
    }
    // Nine bitmaps plus nine JPEGs. Any other total would mean a missing output, a leftover
    // temporary file or an output taken for a source.
    EXPECT_EQ(contents[1].size(), 18u);
    EXPECT_TRUE(test::looksLikeJpeg(temp.path() / "1" / "p0.jpg"));
    for (const int jobs : kJobCounts) {
        EXPECT_EQ(contents[jobs], contents[1]) << jobs << " jobs";
        EXPECT_EQ(calls[jobs], calls[1]) << jobs << " jobs";
    }
}

// ----- Stand-in files: how the engine schedules and where it touches the window ---------------

// Preparers that make a small pending file per name in `folder`, after a pause per name, and log
// the order in which names are started.
class StandInFiles {
public:
    // A name missing from `pauses` is prepared at once, and a name in `failing` throws at the end
    // of its pause. The preparers handed out keep a pointer to this object, so it must outlive the
    // engine that uses them.
    StandInFiles(fs::path folder, std::map<std::string, std::chrono::milliseconds> pauses,
                 std::set<std::string> failing = {})
        : folder_(std::move(folder)), pauses_(std::move(pauses)), failing_(std::move(failing))
    {
    }

    ConversionEngine::MakePreparer maker()
    {
        return [this](const RunSettings&, BandHelp*) -> ConversionEngine::PrepareFile {
            ++preparersMade;
            return [this](const std::string& name, PictureHolder&) { return prepare(name); };
        };
    }

    // Returns a copy made under the lock, so it can be called while other threads are still adding
    // names.
    std::vector<std::string> started() const
    {
        const std::lock_guard lock(mutex_);
        return started_;
    }

    // Atomic because several workers may make their preparers at the same moment.
    std::atomic<int> preparersMade{0};
    // Called on the preparing thread as each name is started, before its pause.
    std::function<void(const std::string& name)> onStarted;
    // Called at the end of each name's pause, with the names started so far.
    std::function<void(const std::string& name, const std::vector<std::string>& startedSoFar)> onPaused;

private:
    // Logs the name, creates the pending file, pauses, and then either throws or hands the file
    // over. The file exists before the pause, so a failing name has something on disk to be
    // dropped, just like a real late failure.
    PendingFile prepare(const std::string& name)
    {
        {
            // The lock ends with this block. onPaused below receives started(), which takes the
            // same non-recursive mutex, and a lock held over the pause would make the workers wait
            // for each other.
            const std::lock_guard lock(mutex_);
            started_.push_back(name);
        }
        if (onStarted)
            onStarted(name);
        PendingFile file((folder_ / (name + ".jpg")).string());
        // The content is the first letter of the name, so a name must not be empty.
        const std::uint8_t byte = static_cast<std::uint8_t>(name.front());
        file.write(std::span(&byte, 1));
        if (pauses_.contains(name))
            std::this_thread::sleep_for(pauses_.at(name));
        if (onPaused)
            onPaused(name, started());
        if (failing_.contains(name))
            throw std::runtime_error(name + " broke");
        return file;
    }

    // The folder, pauses and failing names do not change after construction, so the preparing
    // threads read them without the lock; mutex_ guards started_.
    const fs::path folder_;
    const std::map<std::string, std::chrono::milliseconds> pauses_;
    const std::set<std::string> failing_;
    mutable std::mutex mutex_;
    std::vector<std::string> started_;
};

class EngineSchedulingTest : public ::testing::Test {
protected:
    // Returns the message of the exception or "no error", so that a test can check the outcome in
    // one line. An exception not derived from std::exception would escape to the test framework.
    std::string run(ConversionEngine& engine)
    {
        try {
            engine.convertListedFiles(window, RunSettings{temp.path().string(), 50}, window.fileListCount());
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    }

    test::TempDir temp;
    test::RecordingWindow window;
};

TEST_F(EngineSchedulingTest, WindowIsTouchedOnlyFromTheRunsThreadAndFilesArePlacedInListOrder)
{
    window.fileList = {"0", "1", "2", "3", "4", "5", "6", "7"};
    std::map<std::string, std::chrono::milliseconds> pauses;
    // "0" pauses 40 ms and "7" just 5 ms, so the finishing order tends to run against the list
    // order.
    for (int i = 0; i < 8; ++i)
        pauses[std::to_string(i)] = std::chrono::milliseconds(5 * (8 - i)); // later ones are quicker
    StandInFiles files(temp.path(), pauses);
    const auto runThread = std::this_thread::get_id();
    window.onProgress = [&](int position) {
        EXPECT_EQ(std::this_thread::get_id(), runThread);
        // At each position the files before it are in place, and perhaps some after them, never
        // one after a file not yet in place.
        std::set<std::string> visible;
        // Workers may still be writing while this runs, so names starting with a dot, the files
        // not yet in place, are left out.
        for (const auto& name : namesIn(temp.path()))
            if (!name.starts_with("."))
                visible.insert(name);
        // Counts the unbroken row of files from "0" on. With 0, 1 and 2 in place both numbers are
        // 3; if 4 were there without 3, the row would still be 3 but the set would hold 4. The row
        // may be longer than `position`, because workers can place more files before the run's
        // thread reports them.
        std::size_t prefix = 0;
        while (visible.contains(std::to_string(prefix) + ".jpg"))
            ++prefix;
        EXPECT_GE(prefix, static_cast<std::size_t>(position)) << "at position " << position;
        EXPECT_EQ(visible.size(), prefix) << "placed out of list order at position " << position;
    };
    ConversionEngine engine(engineOptions(3, files.maker()));

    EXPECT_EQ(run(engine), "no error");

    EXPECT_THAT(window.callsOf("setProgressPosition"),
                ElementsAre("setProgressPosition 1", "setProgressPosition 2", "setProgressPosition 3",
                            "setProgressPosition 4", "setProgressPosition 5", "setProgressPosition 6",
                            "setProgressPosition 7", "setProgressPosition 8"));
    // Taken in list order, but two workers may note their files the other way round.
    EXPECT_THAT(files.started(), UnorderedElementsAreArray(window.fileList)) << "every file started once";
    EXPECT_LE(files.preparersMade, 3) << "no more preparers than jobs";
}

TEST_F(EngineSchedulingTest, NoMoreFilesInHandThanTwiceTheJobs)
{
    // While the first file takes its time, two jobs hold it and three more, whether or not the
    // window keeps the pictures (its holder keeps no pixels).
    for (const bool keepPicture : {true, false}) {
        // A new folder for each round, so that the six entries counted at the end belong to this
        // round alone.
        const test::TempDir folder;
        window.fileList = {"a", "b", "c", "d", "e", "f"};
        StandInFiles files(folder.path(), {{"a", 150ms}});
        std::vector<std::string> startedWhileAWasBusy;
        // Takes its snapshot when the pause of "a" ends, while "a" is not yet in place. Two jobs
        // allow 2 × 2 = 4 files in hand, so a, b, c and d have been started and e must wait,
        // however idle the second worker is.
        files.onPaused = [&](const std::string& name, const std::vector<std::string>& started) {
            if (name == "a")
                startedWhileAWasBusy = started;
        };
        auto options = engineOptions(2, files.maker());
        options.keepPicture = keepPicture;
        ConversionEngine engine(std::move(options));

        EXPECT_EQ(run(engine), "no error");
        EXPECT_THAT(startedWhileAWasBusy, UnorderedElementsAre("a", "b", "c", "d")) << "keepPicture " << keepPicture;
        EXPECT_EQ(test::entriesInDirectoryOrder(folder.path()).size(), 6u);
    }
}

TEST_F(EngineSchedulingTest, OneJobPreparesTheNextFileWhileTheLastWaitsForTheDisk)
{
    // Asks which file system holds the temporary folder, since the overlap expected below depends
    // on files really waiting for the disk.
    struct statfs system {};
    ASSERT_EQ(::statfs(temp.path().c_str(), &system), 0);
    if (system.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "the temporary folder is on tmpfs, where no file waits for the disk";
    // Each file's wait overlaps the next file's preparing, and no file starts before the one two
    // ahead of it is in place: two files in hand.
    window.fileList = {"a", "b", "c", "d"};
    StandInFiles files(temp.path(), {});
    // Starts and placements can be reported from different threads. One mutex around one list
    // gives them a single order that can be compared exactly.
    std::mutex mutex;
    std::vector<std::string> events;
    files.onStarted = [&](const std::string& name) {
        const std::lock_guard lock(mutex);
        events.push_back("start " + name);
    };
    test::EngineObserver observer;
    observer.onPlaced = [&](const std::string& name) {
        const std::lock_guard lock(mutex);
        events.push_back("placed " + name);
    };
    ConversionEngine engine(engineOptions(1, files.maker()), &observer);

    EXPECT_EQ(run(engine), "no error");
    // "start b" before "placed a" shows the overlap, and "start c" after "placed a" shows the
    // limit of two files in hand. The sequence is exact because a single job leaves no freedom in
    // the order of starts.
    EXPECT_THAT(
        events,
        ElementsAre("start a", "start b", "placed a", "start c", "placed b", "start d", "placed c", "placed d"));
    EXPECT_EQ(test::entriesInDirectoryOrder(temp.path()).size(), 4u);
}

TEST_F(EngineSchedulingTest, NeverMoreWorkersThanFiles)
{
    window.fileList = {"a", "b"};
    StandInFiles files(temp.path(), {});
    // Sixteen jobs are offered for two files; the preparers made show how many workers really took
    // up work.
    ConversionEngine engine(engineOptions(16, files.maker()));
    EXPECT_EQ(run(engine), "no error");
    // A worker makes its preparer with its first file: one may have taken both.
    EXPECT_GE(files.preparersMade, 1);
    EXPECT_LE(files.preparersMade, 2);
}

TEST_F(EngineSchedulingTest, AfterAFailureNoLaterFileIsStartedOrLeftBehind)
{
    // b fails late; c, d and e, if already prepared, are dropped, and f, beyond the four files in
    // hand after a, is never started. Whether e starts depends on a's commit coming before d is
    // done, which a loaded machine may delay, and workers may note the files they took in either
    // order.
    window.fileList = {"a", "b", "c", "d", "e", "f"};
    // "b" has its pending file on disk for 100 ms before it throws, which gives the other worker
    // time to finish c and d. Those are then complete but must not be placed.
    StandInFiles files(temp.path(), {{"b", 100ms}}, {"b"});
    ConversionEngine engine(engineOptions(2, files.maker()));

    EXPECT_EQ(run(engine), "b broke");

    EXPECT_EQ(namesIn(temp.path()), std::set<std::string>{"a.jpg"}) << "no later file, no temporary file";
    // With nothing placed, four files may be in hand, a to d. Once a is placed the limit moves on
    // by one and admits e; f would need a second placed file, and b does not become one.
    EXPECT_THAT(files.started(),
                AnyOf(UnorderedElementsAre("a", "b", "c", "d"), UnorderedElementsAre("a", "b", "c", "d", "e")));
    // The position counts a alone; the failed b does not move it when the run stops there.
    EXPECT_EQ(window.position, 1);
}

TEST_F(EngineSchedulingTest, AFailureOnTheRunsThreadStopsTheWorkersAndDropsTheirFiles)
{
    window.fileList = {"a", "b", "c", "d", "e", "f", "g", "h"};
    // "a" fails without a pause, while b and c are held for 30 ms, so the workers are still busy
    // when the report throws.
    StandInFiles files(temp.path(), {{"b", 30ms}, {"c", 30ms}}, {"a"});
    auto options = engineOptions(2, files.maker());
    options.keepGoing = true;
    test::EngineObserver observer;
    // Keep-going sends the failure of "a" to this callback, and the exception thrown here takes
    // the place of "a broke" as the end of the run.
    observer.onFailed = [](const std::string&, std::exception_ptr) { throw std::runtime_error("report failed"); };
    ConversionEngine engine(std::move(options), &observer);

    EXPECT_EQ(run(engine), "report failed");
    // Fewer than all eight shows that the workers stopped taking names instead of working through
    // the rest of the list.
    EXPECT_LT(files.started().size(), 8u);
    EXPECT_THAT(namesIn(temp.path()), IsEmpty());
}

// A front end with frames: the run's thread turns them while a slow file is prepared, on its own
// thread, no sooner than a frame apart.
struct FramedObserver final : RunObserver {
    std::chrono::nanoseconds frame() const override { return 5ms; }
    // Uses no lock, because the engine is expected to call it from the run's thread alone. Noting
    // the thread ids is how the test checks that.
    void turnFrame() override
    {
        turns.push_back(std::chrono::steady_clock::now());
        threads.insert(std::this_thread::get_id());
    }
    std::vector<std::chrono::steady_clock::time_point> turns;
    std::set<std::thread::id> threads;
};

TEST_F(EngineSchedulingTest, TheRunsThreadTurnsTheFramesWhileFilesArePrepared)
{
    window.fileList = {"a", "b", "c", "d"};
    StandInFiles files(temp.path(), {{"a", 60ms}, {"c", 30ms}});
    FramedObserver observer;
    ConversionEngine engine(engineOptions(2, files.maker()), &observer);

    EXPECT_EQ(run(engine), "no error");
    // Sixty milliseconds have room for about twelve frames of 5 ms; asking for five leaves slack
    // for a busy machine.
    EXPECT_GE(observer.turns.size(), 5u) << "a frame turned every 5 ms of the 60 ms the first file took";
    EXPECT_EQ(observer.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    // Checks the lower bound for each pair of neighbouring turns. A late turn is allowed, two
    // turns closer than one frame are not.
    for (std::size_t i = 1; i < observer.turns.size(); ++i)
        EXPECT_GE(observer.turns[i] - observer.turns[i - 1], 5ms);
    EXPECT_EQ(window.position, 4);
}

// ----- Workers place the files in list order; the run's thread only reports -----------------

struct SharedTurnCase {
    std::string name;
    int jobs;
    std::vector<std::string> listed;
    std::map<std::string, std::chrono::milliseconds> pauses;
    std::set<std::string> failing;
    bool keepGoing;
    std::string expectedError; // "" for none
    std::set<std::string> expectedFiles;
    std::vector<std::string> expectedReports;
    // The last position the window shows. With keep-going, failed files count as well: nine listed
    // and two failed still give 9. Without it, the position stops at the number of files before
    // the failure.
    int expectedPosition;
    // Whether some file was put in place by a thread other than the one that prepared it: a turn
    // came late while later files were done.
    bool placedByAnother;
};

// GoogleTest finds this by argument lookup and uses it to print the parameter; otherwise it would
// dump the raw bytes of the struct.
void PrintTo(const SharedTurnCase& row, std::ostream* out)
{
    *out << row.name;
}

class EngineSharedTurnTest : public ::testing::TestWithParam<SharedTurnCase> {};

// One body serves every row: the callbacks record which thread prepared, placed and showed each
// file, and the checks after the run compare these records with the row.
TEST_P(EngineSharedTurnTest, WhicheverWorkerIsFreePlacesTheFilesInListOrder)
{
    const SharedTurnCase& row = GetParam();
    const test::TempDir temp;
    test::RecordingWindow window;
    window.fileList = row.listed;
    StandInFiles files(temp.path(), row.pauses, row.failing);
    const auto runThread = std::this_thread::get_id();

    // Guards what onStarted and onPlaced share: preparedOn, placedCount, beyondTheBound, committed
    // and placedByAnother. `reports` and `shown` need no lock, since their callbacks are expected
    // on the run's thread.
    std::mutex mutex;
    std::map<std::string, std::thread::id> preparedOn;
    std::size_t placedCount = 0;
    std::vector<std::string> beyondTheBound;
    files.onStarted = [&](const std::string& name) {
        const std::lock_guard lock(mutex);
        preparedOn[name] = std::this_thread::get_id();
        const auto index =
            static_cast<std::size_t>(std::find(row.listed.begin(), row.listed.end(), name) - row.listed.begin());
        // Indexes count from 0. With three jobs and nothing placed the limit is 6, so "f" at index
        // 5 may start and "g" at index 6 may not; once "a" is placed the limit is 7 and "g" is
        // allowed. Offenders are collected instead of checked here, so the failure message can
        // name them all.
        if (index >= placedCount + 2 * static_cast<std::size_t>(row.jobs))
            beyondTheBound.push_back(name);
    };
    auto options = engineOptions(row.jobs, files.maker());
    options.keepGoing = row.keepGoing;
    test::EngineObserver observer;
    std::vector<std::string> reports;
    observer.onFailed = [&](const std::string& name, const std::exception_ptr& error) {
        EXPECT_EQ(std::this_thread::get_id(), runThread);
        reports.push_back(name + ": " + messageOf(error));
    };
    std::vector<std::string> committed;
    bool placedByAnother = false;
    // A single file is prepared and placed on the run's thread: no thread is started for it.
    const bool alone = row.listed.size() == 1;
    observer.onPlaced = [&](const std::string& name) {
        const std::lock_guard lock(mutex);
        // Compares two truths: a single file must be placed on the run's thread, and with more
        // files no placement may happen there.
        EXPECT_EQ(std::this_thread::get_id() == runThread, alone);
        // Once true it stays true, as one such file is enough. at() throws if a file is placed
        // that was not noted as started.
        placedByAnother = placedByAnother || preparedOn.at(name) != std::this_thread::get_id();
        committed.push_back(name);
        ++placedCount;
    };
    std::vector<std::string> shown;
    observer.onShown = [&](const std::string& name) {
        EXPECT_EQ(std::this_thread::get_id(), runThread);
        shown.push_back(name);
    };
    ConversionEngine engine(std::move(options), &observer);

    // Stays empty when nothing is thrown, which is how a row expresses that no error is expected.
    std::string error;
    try {
        engine.convertListedFiles(window, RunSettings{temp.path().string(), 50}, window.fileListCount());
    } catch (const std::exception& caught) {
        error = caught.what();
    }

    EXPECT_EQ(error, row.expectedError);
    EXPECT_EQ(namesIn(temp.path()), row.expectedFiles) << "no later file, and no temporary file, is left";
    // Takes the list order and keeps the names whose JPEG is expected, so one row gives both the
    // set of files and their order. For a, b, c with c failing, this is a, b.
    std::vector<std::string> expectedCommits;
    for (const auto& name : row.listed)
        if (row.expectedFiles.contains(name + ".jpg"))
            expectedCommits.push_back(name);
    EXPECT_EQ(committed, expectedCommits) << "placed strictly in list order";
    EXPECT_EQ(shown, expectedCommits) << "shown strictly in list order";
    EXPECT_EQ(reports, row.expectedReports);
    EXPECT_EQ(window.position, row.expectedPosition);
    EXPECT_THAT(beyondTheBound, IsEmpty()) << "started with twice the jobs in hand already";
    // Read without the mutex, which relies on the workers having finished when
    // convertListedFiles() returns.
    for (const auto& [name, thread] : preparedOn)
        EXPECT_EQ(thread == runThread, alone) << name;
    // Checked in one direction: a row with false does not forbid such a placement, since there it
    // depends on timing.
    if (row.placedByAnother) {
        EXPECT_TRUE(placedByAnother) << "the files done while their turn was late waited for their own threads";
    }
    // Eight jobs for three files allow three preparers at most, two jobs for four files allow two.
    EXPECT_LE(files.preparersMade, std::min<int>(row.jobs, static_cast<int>(row.listed.size())));
}

// Follows the naming in StandInFiles::prepare(), which appends ".jpg" to the whole name.
std::set<std::string> jpegsOf(const std::vector<std::string>& names)
{
    std::set<std::string> jpegs;
    for (const auto& name : names)
        jpegs.insert(name + ".jpg");
    return jpegs;
}

// Values follow the field order of SharedTurnCase. In "LastFileFails" a pauses 40 ms while the
// other worker finishes b; b must wait for its turn after a, and the thread that places a then
// places b too, so the last value is true. In "BoundOfFilesInHandAtThreeJobs" a holds its turn for
// 120 ms, long enough for the other two workers to run into the limit of six files with b to f
// done.
INSTANTIATE_TEST_SUITE_P(
    Edges, EngineSharedTurnTest,
    ::testing::Values(SharedTurnCase{"OneFile", 2, {"a"}, {}, {}, false, "", jpegsOf({"a"}), {}, 1, false},
                      SharedTurnCase{"MoreJobsThanFiles",
                                     8,
                                     {"a", "b", "c"},
                                     {{"b", 20ms}},
                                     {},
                                     false,
                                     "",
                                     jpegsOf({"a", "b", "c"}),
                                     {},
                                     3,
                                     true},
                      SharedTurnCase{"LastFileLate",
                                     2,
                                     {"a", "b", "c", "d"},
                                     {{"d", 80ms}},
                                     {},
                                     false,
                                     "",
                                     jpegsOf({"a", "b", "c", "d"}),
                                     {},
                                     4,
                                     false},
                      SharedTurnCase{"FailureWhileAWorkerHoldsLaterFiles",
                                     2,
                                     {"a", "b", "c", "d", "e", "f"},
                                     {{"b", 80ms}},
                                     {"b"},
                                     false,
                                     "b broke",
                                     jpegsOf({"a"}),
                                     {},
                                     1,
                                     false},
                      SharedTurnCase{"FirstFileFails",
                                     3,
                                     {"a", "b", "c", "d", "e", "f", "g", "h"},
                                     {{"a", 40ms}},
                                     {"a"},
                                     false,
                                     "a broke",
                                     {},
                                     {},
                                     0,
                                     false},
                      SharedTurnCase{"LastFileFails",
                                     2,
                                     {"a", "b", "c"},
                                     {{"a", 40ms}},
                                     {"c"},
                                     false,
                                     "c broke",
                                     jpegsOf({"a", "b"}),
                                     {},
                                     2,
                                     true},
                      SharedTurnCase{"KeepGoingPastFailuresOnEitherThread",
                                     3,
                                     {"a", "b", "c", "d", "e", "f", "g", "h", "i"},
                                     {{"a", 60ms}, {"c", 30ms}},
                                     {"c", "f"},
                                     true,
                                     "",
                                     jpegsOf({"a", "b", "d", "e", "g", "h", "i"}),
                                     {"c: c broke", "f: f broke"},
                                     9,
                                     true},
                      SharedTurnCase{"BoundOfFilesInHandAtThreeJobs",
                                     3,
                                     {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"},
                                     {{"a", 120ms}},
                                     {},
                                     false,
                                     "",
                                     jpegsOf({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}),
                                     {},
                                     10,
                                     true}),
    [](const ::testing::TestParamInfo<SharedTurnCase>& row) { return row.param.name; });

} // namespace
} // namespace tamblewick
