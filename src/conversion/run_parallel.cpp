/*
 * Converts the listed files on worker threads while the calling thread follows their outcomes in
 * list order. Workers claim names in ascending order under one mutex, convert them with it
 * released, and record an outcome and any error by index. The calling thread waits on each index
 * in turn, reports failures and raises the progress. A byte budget can hold back the next file
 * while others are in hand. Without keep-going, a failure stops new starts, and the first error in
 * list order is rethrown once the workers have joined.
 */
#include "conversion/run_parallel.h"

#include "conversion/picture_holder.h"
#include "conversion/transcoder.h"
#include "conversion/window_operations.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tamblewick {

namespace {

enum class Outcome { pending, converted, failed };

// What the run's thread and the workers share; every field below the mutex is guarded by it.
struct SharedWork {
    // The vectors are sized from the member names, which is declared, and so filled, before them;
    // the parameter has been moved from by then.
    SharedWork(std::vector<std::string> listedNames, std::vector<std::uint64_t> fileSizes, std::uint64_t bytesLimit,
               bool goOnAfterFailure)
        : names(std::move(listedNames)), sizes(std::move(fileSizes)), bytesInHandLimit(bytesLimit),
          keepGoing(goOnAfterFailure), outcomes(names.size(), Outcome::pending), errors(names.size())
    {
    }

    const std::vector<std::string> names;
    const std::vector<std::uint64_t> sizes; // empty when there is no limit
    const std::uint64_t bytesInHandLimit;
    const bool keepGoing;

    std::mutex mutex;
    std::condition_variable changed; // a file has got its outcome, or the work is stopping
    std::size_t nextToStart = 0;
    std::uint64_t bytesInHand = 0;
    bool stopping = false;
    std::vector<Outcome> outcomes;
    std::vector<std::exception_ptr> errors;

    std::uint64_t sizeOf(std::size_t index) const { return sizes.empty() ? 0 : sizes[index]; }

    // Whether the next file may start now; called with the mutex held.
    bool nextMayStart() const
    {
        // With nothing in hand a file of any size may start, or one above the limit would wait
        // forever. With a limit of 200 and 150 in hand, a file of 60 waits (210) and one of 50
        // starts. Without sizes the count stays 0 and no file waits.
        return stopping || nextToStart == names.size() || bytesInHand == 0
               || bytesInHand + sizeOf(nextToStart) <= bytesInHandLimit;
    }

    void stop()
    {
        {
            // Set under the mutex, so that a worker between testing its condition and falling
            // asleep cannot miss the notification.
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
    }
};

void work(SharedWork& shared, const ParallelLoop::ConvertFile& convert)
{
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock lock(shared.mutex);
            shared.changed.wait(lock, [&] { return shared.nextMayStart(); });
            if (shared.stopping || shared.nextToStart == shared.names.size())
                return;
            // Claimed and charged in one locked step, so no two workers get the same file or
            // overrun the budget together.
            index = shared.nextToStart++;
            shared.bytesInHand += shared.sizeOf(index);
        }
        Outcome outcome = Outcome::converted;
        std::exception_ptr error;
        try {
            convert(shared.names[index]);
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is kept for
            // the run's thread.
            outcome = Outcome::failed;
            error = std::current_exception();
        }
        {
            const std::lock_guard lock(shared.mutex);
            shared.bytesInHand -= shared.sizeOf(index);
            shared.outcomes[index] = outcome;
            shared.errors[index] = std::move(error);
            // Names are claimed in list order, so every earlier file has already started and still
            // gets its outcome; the run's thread never waits on one that will not start.
            if (outcome == Outcome::failed && !shared.keepGoing)
                shared.stopping = true;
        }
        shared.changed.notify_all();
    }
}

std::uint64_t fileSizeInCurrentDirectory(const std::string& listedName)
{
    // A size that cannot be read counts as 0 instead of raising here, so the budget does not hold
    // that file back.
    std::error_code error;
    const auto size = std::filesystem::file_size(listedName, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

// The worker threads; however the run's thread leaves, no new file is started and the files
// already started are finished before it goes on.
class Workers {
public:
    Workers(SharedWork& shared, std::vector<ParallelLoop::ConvertFile> converters)
        : shared_(shared), converters_(std::move(converters))
    {
        threads_.reserve(converters_.size());
        for (const auto& convert : converters_)
            threads_.emplace_back([&shared, &convert] { work(shared, convert); });
    }
    ~Workers() { shared_.stop(); } // the threads join as they are destroyed, after this
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

private:
    SharedWork& shared_;
    std::vector<ParallelLoop::ConvertFile> converters_;
    // Declared last, so destroyed first: the threads join while the converters they refer to still
    // exist.
    std::vector<std::jthread> threads_;
};

} // namespace

ParallelLoop::ParallelLoop(Options options) : options_(std::move(options))
{
    if (!options_.makeConverter)
        options_.makeConverter = &ParallelLoop::transcodingConverter;
    if (!options_.sizeOf)
        options_.sizeOf = &fileSizeInCurrentDirectory;
}

ParallelLoop::ConvertFile ParallelLoop::transcodingConverter(const RunSettings& settings)
{
    // Shared because std::function needs a copyable callable; copies of one converter use the same
    // transcoder, while each call here makes a new one.
    auto transcoder = std::make_shared<Transcoder>();
    return [transcoder, settings](const std::string& listedName) {
        PictureHolder holder;
        transcoder->transcode(listedName, settings.targetFolderText, settings.quality, holder);
    };
}

void ParallelLoop::convertListedFiles(WindowOperations& window, const RunSettings& settings, int count)
{
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int index = 0; index < count; ++index)
        names.push_back(window.fileListItem(index));

    const std::size_t jobs = static_cast<std::size_t>(std::max(options_.jobs, 1));
    std::vector<std::uint64_t> sizes;
    if (jobs > 1 && options_.bytesInHandPerJob > 0) {
        sizes.reserve(names.size());
        for (const auto& name : names)
            sizes.push_back(options_.sizeOf(name));
    }
    const bool keepGoing = static_cast<bool>(options_.keepGoing);
    SharedWork shared(std::move(names), std::move(sizes), options_.bytesInHandPerJob * jobs, keepGoing);

    // Three files with eight jobs get three workers; an empty list gets none, and the loop below
    // is skipped.
    const std::size_t workerCount = std::min(jobs, shared.names.size());
    std::vector<ConvertFile> converters;
    converters.reserve(workerCount);
    for (std::size_t worker = 0; worker < workerCount; ++worker)
        converters.push_back(options_.makeConverter(settings));

    std::exception_ptr firstError;
    {
        Workers workers(shared, std::move(converters));
        // Declared after the workers so that it is released before their destructor, which takes
        // the same mutex to stop them.
        std::unique_lock lock(shared.mutex);
        for (std::size_t index = 0; index < shared.names.size(); ++index) {
            shared.changed.wait(lock, [&] { return shared.outcomes[index] != Outcome::pending; });
            const bool failed = shared.outcomes[index] == Outcome::failed;
            if (failed && !keepGoing) {
                firstError = shared.errors[index];
                break;
            }
            // The window is only ever touched from this thread, and without holding up the workers.
            std::exception_ptr error = std::move(shared.errors[index]);
            lock.unlock();
            if (failed)
                options_.keepGoing(shared.names[index], std::move(error));
            advanceProgress(window);
            lock.lock();
        }
    }
    if (firstError)
        std::rethrow_exception(firstError);
}

} // namespace tamblewick
