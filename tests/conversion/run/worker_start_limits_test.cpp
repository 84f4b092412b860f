// A worker thread that the system refuses (too many threads for this user, no memory for its
// stack) ends the run with that error, the workers already started stopped and joined, and
// nothing left in the target folder; the next run goes on as usual.

#include "conversion/run/conversion_engine.h"
#include "conversion/run/conversion_run.h"
#include "conversion/run/worker_start.h"
#include "errors/errors.h"
#include "platform/current_directory.h"
#include "platform/pending_file.h"
#include "support/recording_window.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

constexpr int kJobs = 8;
// Every job gets a worker thread of its own.
constexpr std::size_t kLastWorker = kJobs - 1;
// More than the files in hand (twice the jobs): the workers started before the refused one would
// otherwise wait for ever for their turn.
constexpr int kFiles = 40;

struct RefusedWorker {
    const char* name;
    std::size_t position; // 0 for the first worker
    bool namedTemporaryFiles;
    bool keepPicture;
};

class WorkerStartLimitsTest : public ::testing::TestWithParam<RefusedWorker> {
protected:
    void SetUp() override
    {
        fs::create_directories(source());
        fs::create_directories(target());
        for (int i = 0; i < kFiles; ++i)
            test::writeSmallBitmap(source() / (std::string("p") + std::to_string(i) + ".bmp"),
                                   static_cast<std::uint32_t>(i + 1));
        forceNamedTemporaryFiles(GetParam().namedTemporaryFiles);
    }

    void TearDown() override
    {
        refuseWorkerThreadAt(std::nullopt);
        forceNamedTemporaryFiles(false);
    }

    fs::path source() const { return temp_.path() / "in"; }
    fs::path target() const { return temp_.path() / "out"; }

    // The run's error box text, or "" when it ended well.
    std::string run(test::RecordingWindow& window)
    {
        const CurrentDirectoryGuard restore;
        window.sourceFolder = source().string();
        window.targetFolder = target().string();
        ConversionEngine::Options options;
        options.jobs = kJobs;
        options.keepPicture = GetParam().keepPicture;
        ConversionEngine engine(std::move(options));
        try {
            runConversion(window, engine);
        } catch (...) {
            return errorBoxText(errorMessage(std::current_exception()));
        }
        return "";
    }

    test::TempDir temp_;
};

TEST_P(WorkerStartLimitsTest, EndsTheRunWithTheSystemsErrorAndLeavesNothing)
{
    refuseWorkerThreadAt(GetParam().position);
    test::RecordingWindow refused;
    EXPECT_EQ(run(refused), "Resource temporarily unavailable.");
    EXPECT_THAT(refused.callsOf("setProgressPosition"), IsEmpty());
    EXPECT_THAT(test::entriesInDirectoryOrder(target()), IsEmpty()) << "no output and no temporary file";

    refuseWorkerThreadAt(std::nullopt);
    test::RecordingWindow next;
    EXPECT_EQ(run(next), "");
    EXPECT_EQ(next.position, kFiles);
    EXPECT_EQ(test::entriesInDirectoryOrder(target()).size(), static_cast<std::size_t>(kFiles));
}

INSTANTIATE_TEST_SUITE_P(Workers, WorkerStartLimitsTest,
                         ::testing::Values(RefusedWorker{"First", 0, false, true},
                                           RefusedWorker{"Second", 1, false, true},
                                           RefusedWorker{"Fourth", 3, false, true},
                                           RefusedWorker{"Last", kLastWorker, false, true},
                                           RefusedWorker{"SecondWithoutPictures", 1, false, false},
                                           RefusedWorker{"FourthWithNamedTemporaryFiles", 3, true, false},
                                           RefusedWorker{"LastWithNamedTemporaryFiles", kLastWorker, true, true}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace tamblewick
