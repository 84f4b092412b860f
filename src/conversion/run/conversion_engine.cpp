#include "conversion/run/conversion_engine.h"

#include "conversion/run/committed_outputs.h"
#include "conversion/run/engine_workers.h"
#include "conversion/run/output_collision.h"
#include "conversion/run/window_operations.h"
#include "conversion/transcoding/output_path.h"
#include "conversion/transcoding/picture_holder.h"
#include "conversion/transcoding/transcoder.h"
#include "errors/errors.h"
#include "platform/file_identity.h"
#include "platform/folder_sync.h"
#include "platform/signal_cleanup.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tamblewick {

namespace {

// Calls a front end's per-frame function no more than once per frame; inactive without one.
class FrameClock {
public:
    using Clock = std::chrono::steady_clock;

    FrameClock(std::function<void()> eachFrame, std::chrono::nanoseconds frame)
        : eachFrame_(std::move(eachFrame)), frame_(frame), next_(Clock::now() + frame)
    {
    }

    bool active() const noexcept { return static_cast<bool>(eachFrame_); }
    Clock::time_point next() const noexcept { return next_; }

    void turnIfDue()
    {
        if (!eachFrame_ || Clock::now() < next_)
            return;
        eachFrame_();
        next_ = Clock::now() + frame_;
    }

private:
    std::function<void()> eachFrame_;
    std::chrono::nanoseconds frame_;
    Clock::time_point next_;
};

std::vector<std::string> listedNames(WindowOperations& window, int count)
{
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int index = 0; index < count; ++index)
        names.push_back(window.fileListItem(index));
    return names;
}

// Waits for `slot` to be done, turning the front end's frames meanwhile.
void waitTurningFrames(detail::FileQueue& shared, const detail::FileSlot& slot, FrameClock& frames)
{
    frames.turnIfDue();
    std::unique_lock lock(shared.mutex);
    while (!shared.changed.wait_until(lock, frames.next(), [&] { return slot.done; })) {
        lock.unlock();
        frames.turnIfDue();
        lock.lock();
    }
}

} // namespace

ConversionEngine::ConversionEngine(Options options) : options_(std::move(options)) {}

ConversionEngine::PrepareFile ConversionEngine::transcodingPreparer(const RunSettings& settings, BandHelp* help)
{
    auto transcoder = std::make_shared<Transcoder>();
    return [transcoder, settings, help](const std::string& listedName, PictureHolder& holder) {
        return transcoder->prepare(listedName, settings.targetFolderText, settings.quality, holder, help);
    };
}

void ConversionEngine::convertListedFiles(WindowOperations& window, const RunSettings& settings, int count)
{
    using detail::FileQueue;
    using detail::FileSlot;
    std::vector<std::string> names = listedNames(window, count);

    const std::size_t jobs = static_cast<std::size_t>(std::max(options_.jobs, 1));
    // A file waiting for its turn holds only its pending JPEG (the holder keeps no pixels), so up
    // to `jobs` of them may wait while as many are being prepared: no worker then sits idle until
    // the run's thread has put the one before in place. With one job, each file is handed on only
    // after the one before has been put in place and shown, as a run on one thread does.
    const std::size_t filesInHand = jobs == 1 ? 1 : 2 * jobs;
    const bool framed = options_.eachFrame && options_.jobs > 1;
    FileQueue shared(std::move(names), filesInHand, framed ? nullptr : options_.wake, options_.keepPicture);

    // Workers beyond the number of files help with the bands of large pictures, which only the
    // single-file transcoding splits.
    const bool bandsPossible = !options_.makePreparer && options_.bands != Options::Bands::Never;
    const std::size_t workerCount = shared.names.empty() ? 0
        : bandsPossible                                  ? jobs
                                                         : std::min(jobs, shared.names.size());
    detail::RunBandHelp bandHelp(shared, options_.bands, workerCount);
    std::vector<PrepareFile> preparers;
    preparers.reserve(workerCount);
    for (std::size_t worker = 0; worker < workerCount; ++worker)
        preparers.push_back(options_.makePreparer             ? options_.makePreparer(settings)
                                : options_.makeBandedPreparer ? options_.makeBandedPreparer(settings, &bandHelp)
                                                              : transcodingPreparer(settings, &bandHelp));

    // Nothing to keep turning meanwhile: the run's thread is one of the jobs and, while the file
    // whose turn it is is not ready, prepares the next one itself instead of sleeping until a
    // worker has finished and then waiting for a core the workers hold. Placing the files and
    // telling the front end stay on this thread, where the signals are taken.
    std::optional<PrepareFile> ownPreparer;
    if (!preparers.empty() && !options_.wait && !framed) {
        ownPreparer = std::move(preparers.front());
        preparers.erase(preparers.begin());
    }

    // How the run's thread comes by each file in list order, chosen once for the run.
    FrameClock frames(framed ? options_.eachFrame : nullptr, options_.frame);
    std::function<void(std::size_t)> awaitFile;
    std::optional<BandWorker> ownBandWorker;
    if (ownPreparer) {
        ownBandWorker.emplace();
        awaitFile = [&](std::size_t index) { detail::helpUntilDone(shared, index, *ownPreparer, *ownBandWorker); };
    } else if (frames.active()) {
        awaitFile = [&](std::size_t index) { waitTurningFrames(shared, shared.slots[index], frames); };
    } else if (options_.wait) {
        awaitFile = [&](std::size_t index) {
            const FileSlot& slot = shared.slots[index];
            options_.wait([&] {
                const std::lock_guard lock(shared.mutex);
                return slot.done;
            });
        };
    } else {
        awaitFile = [&](std::size_t index) {
            const FileSlot& slot = shared.slots[index];
            std::unique_lock lock(shared.mutex);
            shared.changed.wait(lock, [&] { return slot.done; });
        };
    }

    CommittedOutputs outputs;
    std::exception_ptr firstError;
    {
        detail::PreparingThreads workers(shared, std::move(preparers));
        for (std::size_t index = 0; index < shared.names.size(); ++index) {
            FileSlot& slot = shared.slots[index];
            awaitFile(index);

            // The slot is the run thread's alone from here on.
            const std::string& name = shared.names[index];
            std::exception_ptr error = slot.error;
            // A preparer fills the slot's holder once the whole picture has been read; a file that
            // failed before that leaves the window's holder as it was.
            const bool loaded = !error || slot.holder.hasPicture();
            if (!error) {
                const std::string path = slot.file->path();
                outputs.learnFolderOf(path, slot.file->folder());
                try {
                    if (const std::string* earlier = outputs.writerOf(path))
                        throw EOutputCollision(path, name, *earlier);
                    {
                        // The file in place and the front end told of it, with no signal in
                        // between; nothing under this waits on a reader.
                        const TerminationSignalsHeld held;
                        slot.file->place();
                        if (options_.committed)
                            options_.committed(name);
                    }
                    slot.file->removeLeftovers();
                    outputs.add(path, slot.file->committedIdentity(), name);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            slot.file.reset();
            // The window's holder shows what a one-file-at-a-time run would have left in it.
            if (loaded && options_.keepPicture)
                window.pictureHolder() = std::move(slot.holder);
            slot.holder = PictureHolder();

            if (error && !options_.keepGoing) {
                firstError = error;
                if (options_.endsAt)
                    options_.endsAt(name);
                break;
            }
            if (error)
                options_.keepGoing(name, error);
            else if (options_.shown) {
                try {
                    options_.shown(name);
                } catch (...) {
                    firstError = std::current_exception();
                    break;
                }
            }
            advanceProgress(window);

            // Only now may a file further on be started, keeping the files in hand bounded.
            {
                const std::lock_guard lock(shared.mutex);
                shared.nextToCommit = index + 1;
            }
            shared.changed.notify_all();
        }
    }
    // The names of the files placed reach the disk before the run can say it is done.
    if (!syncChangedFolders() && !firstError)
        firstError = std::make_exception_ptr(EWriteError());
    if (firstError)
        std::rethrow_exception(firstError);
}

} // namespace tamblewick
