// A signal that ends the program while a run holds more named temporary files than any fixed
// number of jobs would suggest: every one of them goes, and the files already written stay.

#include "conversion/run/conversion_engine.h"
#include "conversion/run/engine_observer.h"
#include "conversion/transcoding/picture_holder.h"
#include "platform/open_file_limit.h"
#include "platform/pending_file.h"
#include "platform/signal_cleanup.h"
#include "support/child_process.h"
#include "support/recording_window.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Raised in the child by onPlaced and read by reportCommitted when a signal arrives, hence atomic.
// The parent learns the value from the child's report.
std::atomic<long> committedFiles{0};

void reportCommitted(int) noexcept
{
    // Sent as the raw bytes of a long, which needs no formatting inside a signal handler; the
    // parent copies them back into a long of its own.
    const long count = committedFiles.load();
    test::reportToParent({reinterpret_cast<const char*>(&count), sizeof count});
}

// Temporary files are told apart by their leading dot; finished ones such as "0.jpg" have none.
std::size_t hiddenEntries(const fs::path& folder)
{
    std::size_t count = 0;
    for (const auto& name : test::entriesInDirectoryOrder(folder))
        count += name.starts_with(".") ? 1 : 0;
    return count;
}

TEST(FilesInHandSignalTest, SigtermRemovesMoreNamedFilesThanAnOldTableHeld)
{
    // 300 jobs without pictures: 600 files in hand once the fourth file stalls.
    constexpr int jobs = 300;
    // Serves as a count and as a name: names start at "0", so the file called "3" has exactly
    // three before it.
    constexpr int written = 3;
    constexpr std::size_t inHand = 2 * jobs;
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Asks for a hard limit of at least 2400, four times the 600 files in hand, which leaves room
    // for other descriptors.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 4 * inHand)
        GTEST_SKIP() << "a hard limit of " << limit.rlim_max << " open files holds fewer than " << inHand
                     << " files in hand";
    const test::TempDir target;
    test::ChildProcess child([&] {
        // As the programs do at start: 600 named files in hand need more than the usual soft limit.
        raiseOpenFileLimit();
        removeTemporaryFilesOnSignals({SIGINT, SIGTERM, SIGHUP}, &reportCommitted);
        forceNamedTemporaryFiles(true);
        ConversionEngine::Options options;
        options.jobs = jobs;
        options.keepPicture = false;
        options.makePreparer = [&](const RunSettings&, BandHelp*) -> ConversionEngine::PrepareFile {
            return [&](const std::string& name, PictureHolder&) {
                PendingFile file((target.path() / (name + ".jpg")).string());
                const std::uint8_t byte = 'j';
                file.write(std::span(&byte, 1));
                // The file is created and written before the stall, so it counts among the 600. As
                // files are placed in list order, those after it pile up as temporary files. The
                // loop is there because pause() returns whenever a handler has run.
                if (name == std::to_string(written))
                    for (;;)
                        ::pause();
                return file;
            };
        };
        test::RecordingWindow window;
        // 3 + 600 + 50 = 653 names, so the workers stop because of the limit on files in hand and
        // not because the list has run out.
        for (std::size_t i = 0; i < written + inHand + 50; ++i)
            window.fileList.push_back(std::to_string(i));
        test::EngineObserver observer;
        observer.onPlaced = [](const std::string&) { ++committedFiles; };
        ConversionEngine engine(std::move(options), &observer);
        engine.convertListedFiles(window, RunSettings{target.path().string(), 50}, window.fileListCount());
        // Reached only if the run ends by itself, which the check for SIGTERM below then reports.
        return 3;
    });
    ASSERT_TRUE(child.running()) << child.wait();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Both counts are needed: 600 hidden entries, and 603 in all, which shows that the three
    // finished files are in place too.
    const auto settled = [&] {
        return hiddenEntries(target.path()) == inHand
            && test::entriesInDirectoryOrder(target.path()).size() == inHand + written;
    };
    while (!settled() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    // Taken before the signal, since the cleanup empties the folder of these files. If the wait
    // above timed out, the mismatch shows up here.
    const std::size_t hiddenBeforeSignal = hiddenEntries(target.path());
    child.signal(SIGTERM);
    long reported = -1;
    const std::string report = child.readReport(test::kChildLimit, sizeof reported);
    // A short report leaves reported at -1 and is asserted on only after the checks of the folder,
    // so those still run.
    const bool gotReport = report.size() == sizeof reported;
    if (gotReport)
        std::memcpy(&reported, report.data(), sizeof reported);
    const test::ChildEnd& end = child.wait();

    EXPECT_EQ(hiddenBeforeSignal, inHand) << "the files in hand when the signal came";
    ASSERT_TRUE(end.endedBy(SIGTERM)) << end;
    EXPECT_EQ(hiddenEntries(target.path()), 0u) << "a named temporary file outlived the signal";
    EXPECT_EQ(test::entriesInDirectoryOrder(target.path()).size(), static_cast<std::size_t>(written));
    ASSERT_TRUE(gotReport);
    EXPECT_EQ(reported, written);
}

} // namespace
} // namespace tamblewick
