#pragma once
// The engine's worker threads and the slots through which they hand prepared files to the run's
// thread.

#include "conversion/run/conversion_engine.h"
#include "conversion/run/picture_holder.h"
#include "conversion/run/worker_start.h"
#include "platform/pending_file.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tamblewick {

// One listed name on its way: filled by a worker, then read and emptied by the run's thread.
struct Slot {
    bool done = false;
    std::optional<PendingFile> file;
    PictureHolder holder;
    std::exception_ptr error;
};

// What the run's thread and the workers share; every field below the mutex is guarded by it.
struct SharedWork {
    SharedWork(std::vector<std::string> listedNames, std::size_t filesInHand, std::function<void()> wakeRun,
               bool keepPictures)
        : names(std::move(listedNames)), inHandLimit(filesInHand), wake(std::move(wakeRun)),
          keepPicture(keepPictures), slots(names.size())
    {
    }

    const std::vector<std::string> names;
    const std::size_t inHandLimit;
    const std::function<void()> wake;
    const bool keepPicture;

    std::mutex mutex;
    std::condition_variable changed; // a file is done, a turn has passed, or the work is stopping
    std::size_t nextToStart = 0;
    std::size_t nextToCommit = 0;
    bool stopping = false;
    std::vector<Slot> slots;

    // Called with the mutex held.
    bool workAvailable() const
    {
        return stopping || nextToStart == names.size() || nextToStart < nextToCommit + inHandLimit;
    }

    void stop()
    {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
    }
};

// Prepares one file into its slot; the error, if any, is kept in the slot.
void prepareInto(Slot& slot, const std::string& name, const ConversionEngine::PrepareFile& prepare, bool keepPicture);

// The worker threads; however the run's thread leaves, no new file is started, and the files
// in hand are finished and their temporary files dropped before it goes on.
class Workers {
public:
    // Raises std::system_error when a thread cannot be started (too many threads for this user,
    // no memory for its stack); the threads already started are then stopped and joined first, so
    // the run ends with that error and nothing in hand.
    Workers(SharedWork& shared, std::vector<ConversionEngine::PrepareFile> preparers);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

private:
    void stopAndJoin() noexcept;

    SharedWork& shared_;
    std::vector<ConversionEngine::PrepareFile> preparers_;
    std::vector<std::jthread> threads_;
};

} // namespace tamblewick
