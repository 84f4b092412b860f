#pragma once
// The engine's inside: its worker threads and the slots through which they hand prepared files to
// the run's thread.

#include "conversion/run/conversion_engine.h"
#include "conversion/run/worker_start.h"
#include "conversion/transcoding/picture_bands.h"
#include "conversion/transcoding/picture_holder.h"
#include "platform/pending_file.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tamblewick::detail {

// One listed name on its way: filled by a worker, then read and emptied by the run's thread.
struct FileSlot {
    bool done = false;
    std::optional<PendingFile> file;
    PictureHolder holder;
    std::exception_ptr error;
};

// What the run's thread and the workers share; every field below the mutex is guarded by it.
struct FileQueue {
    FileQueue(std::vector<std::string> listedNames, std::size_t filesInHand, std::function<void()> wakeRun,
              bool keepPictures)
        : names(std::move(listedNames)), inHandLimit(filesInHand), wake(std::move(wakeRun)), keepPicture(keepPictures),
          slots(names.size())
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
    std::size_t preparing = 0; // files started and not yet done
    bool stopping = false;
    std::vector<FileSlot> slots;
    std::vector<std::shared_ptr<PictureBands>> offeredBands; // pictures whose bands others may take

    // The methods below are called with the mutex held.
    bool fileCanStart() const { return nextToStart < names.size() && nextToStart < nextToCommit + inHandLimit; }

    // No file left to start and none that could still offer bands.
    bool allDone() const { return nextToStart == names.size() && preparing == 0; }

    std::shared_ptr<PictureBands> openBands() const
    {
        for (const auto& bands : offeredBands)
            if (bands->open())
                return bands;
        return nullptr;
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

// The run's side of band encoding: a picture is split while no whole file waits to start, and the
// workers with nothing else to do take its bands.
class RunBandHelp final : public BandHelp {
public:
    RunBandHelp(FileQueue& shared, ConversionEngine::Options::Bands mode, std::size_t workers) noexcept
        : shared_(shared), mode_(mode), workers_(workers)
    {
    }

    int bandRows(int width, int height) override;
    std::size_t bandsAheadOfJoin() const override { return 2 * workers_ + 2; }
    void bandMayBeTaken() override;
    void offer(std::shared_ptr<PictureBands> bands) override;
    void withdraw(const std::shared_ptr<PictureBands>& bands) override;

private:
    FileQueue& shared_;
    const ConversionEngine::Options::Bands mode_;
    const std::size_t workers_;
};

// Prepares one file into its slot; the error, if any, is kept in the slot.
void prepareInto(FileSlot& slot, const std::string& name, const ConversionEngine::PrepareFile& prepare,
                 bool keepPicture);

// What a thread takes from the queue: the index of a file to prepare, or bands of a picture
// another thread has split, or neither.
struct Task {
    std::optional<std::size_t> file;
    std::shared_ptr<PictureBands> bands;

    explicit operator bool() const noexcept { return file || bands; }
};

// Called with the mutex held: a file when one may start, else bands on offer, else nothing.
Task takeTask(FileQueue& shared);

// Does `task` with the mutex free; a file prepared is marked done and the others are told.
void perform(FileQueue& shared, const Task& task, const ConversionEngine::PrepareFile& prepare, BandWorker& worker);

// For the run's thread, until the file at `index` is done: prepares the files that may start and
// takes bands on offer, sleeping only while there is neither, so that it does not wait for a core
// the workers hold each time the file whose turn it is comes late.
void helpUntilDone(FileQueue& shared, std::size_t index, const ConversionEngine::PrepareFile& prepare,
                   BandWorker& worker);

// The worker threads; however the run's thread leaves, no new file is started, and the files
// in hand are finished and their temporary files dropped before it goes on.
class PreparingThreads {
public:
    // Raises std::system_error when a thread cannot be started (too many threads for this user,
    // no memory for its stack); the threads already started are then stopped and joined first, so
    // the run ends with that error and nothing in hand.
    PreparingThreads(FileQueue& shared, std::vector<ConversionEngine::PrepareFile> preparers);
    ~PreparingThreads();
    PreparingThreads(const PreparingThreads&) = delete;
    PreparingThreads& operator=(const PreparingThreads&) = delete;

private:
    void stopAndJoin() noexcept;

    FileQueue& shared_;
    std::vector<ConversionEngine::PrepareFile> preparers_;
    std::vector<std::jthread> threads_;
};

} // namespace tamblewick::detail
