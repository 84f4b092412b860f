#include "conversion/conversion_engine.h"

#include "conversion/output_collision.h"
#include "conversion/output_path.h"
#include "conversion/picture_holder.h"
#include "conversion/transcoder.h"
#include "conversion/window_operations.h"
#include "errors/errors.h"
#include "platform/file_identity.h"
#include "platform/signal_cleanup.h"

#include <algorithm>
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

void prepareInto(Slot& slot, const std::string& name, const ConversionEngine::PrepareFile& prepare, bool keepPicture)
{
    try {
        slot.file.emplace(prepare(name, slot.holder));
    } catch (...) {
        slot.error = std::current_exception();
    }
    if (!keepPicture)
        slot.holder = PictureHolder();
}

void work(SharedWork& shared, const ConversionEngine::PrepareFile& prepare)
{
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock lock(shared.mutex);
            shared.changed.wait(lock, [&] { return shared.workAvailable(); });
            if (shared.stopping || shared.nextToStart == shared.names.size())
                return;
            index = shared.nextToStart++;
        }
        // The slot is this worker's alone until it is marked done.
        Slot& slot = shared.slots[index];
        prepareInto(slot, shared.names[index], prepare, shared.keepPicture);
        {
            const std::lock_guard lock(shared.mutex);
            slot.done = true;
        }
        shared.changed.notify_all();
        if (shared.wake)
            shared.wake();
    }
}

// The worker threads; however the run's thread leaves, no new file is started, and the files
// in hand are finished and their temporary files dropped before it goes on.
class Workers {
public:
    Workers(SharedWork& shared, std::vector<ConversionEngine::PrepareFile> preparers)
        : shared_(shared), preparers_(std::move(preparers))
    {
        threads_.reserve(preparers_.size());
        // A signal that ends the program is taken by the run's thread, between two commits.
        const TerminationSignalsHeld heldInWorkers;
        for (const auto& prepare : preparers_)
            threads_.emplace_back([&shared, &prepare] { work(shared, prepare); });
    }
    ~Workers()
    {
        shared_.stop();
        for (auto& thread : threads_)
            thread.join();
        for (auto& slot : shared_.slots)
            slot.file.reset();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

private:
    SharedWork& shared_;
    std::vector<ConversionEngine::PrepareFile> preparers_;
    std::vector<std::jthread> threads_;
};

// Whether an error came after the picture had loaded, so that the holder took the new picture.
bool failedAfterLoad(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EFCreateError&) {
        return true;
    } catch (const EWriteError&) {
        return true;
    } catch (const EJPEG&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The files this run has put in place, to tell when a later name would replace one of them.
class CommittedOutputs {
public:
    // The listed name that wrote the file now at `path`, when this run wrote it.
    const std::string* writerOf(const std::string& path) const
    {
        const auto identity = identityOf(path);
        for (const auto& output : outputs_) {
            if (output.path == path || (identity && output.identity && *identity == *output.identity))
                return &output.listedName;
        }
        return nullptr;
    }

    void add(std::string path, std::optional<FileIdentity> identity, std::string listedName)
    {
        outputs_.push_back(Output{std::move(path), identity, std::move(listedName)});
    }

private:
    struct Output {
        std::string path;
        std::optional<FileIdentity> identity;
        std::string listedName;
    };
    std::vector<Output> outputs_;
};

} // namespace

ConversionEngine::ConversionEngine(Options options) : options_(std::move(options))
{
    if (!options_.makePreparer)
        options_.makePreparer = &ConversionEngine::transcodingPreparer;
}

ConversionEngine::PrepareFile ConversionEngine::transcodingPreparer(const RunSettings& settings)
{
    auto transcoder = std::make_shared<Transcoder>();
    return [transcoder, settings](const std::string& listedName, PictureHolder& holder) {
        return transcoder->prepare(listedName, settings.targetFolderText, settings.quality, holder);
    };
}

void ConversionEngine::convertListedFiles(WindowOperations& window, const RunSettings& settings, int count)
{
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int index = 0; index < count; ++index)
        names.push_back(window.fileListItem(index));

    const std::size_t jobs = static_cast<std::size_t>(std::max(options_.jobs, 1));
    // A file waiting for its turn without its picture holds only its pending JPEG, so up to
    // `jobs` of them may wait while as many are being prepared: no worker then sits idle until
    // the run's thread has put the one before in place.
    const std::size_t filesInHand = options_.keepPicture ? jobs : 2 * jobs;
    SharedWork shared(std::move(names), filesInHand, options_.wake, options_.keepPicture);

    const std::size_t workerCount = std::min(jobs, shared.names.size());
    std::vector<PrepareFile> preparers;
    preparers.reserve(workerCount);
    for (std::size_t worker = 0; worker < workerCount; ++worker)
        preparers.push_back(options_.makePreparer(settings));

    // One job and nothing to keep turning meanwhile: the run's thread makes each file itself,
    // saving two thread switches a file.
    std::optional<PrepareFile> ownPreparer;
    if (workerCount == 1 && !options_.wait) {
        ownPreparer = std::move(preparers.front());
        preparers.clear();
    }

    CommittedOutputs outputs;
    std::exception_ptr firstError;
    {
        Workers workers(shared, std::move(preparers));
        for (std::size_t index = 0; index < shared.names.size(); ++index) {
            Slot& slot = shared.slots[index];
            const auto isDone = [&] {
                const std::lock_guard lock(shared.mutex);
                return slot.done;
            };
            if (ownPreparer) {
                prepareInto(slot, shared.names[index], *ownPreparer, shared.keepPicture);
            } else if (options_.wait) {
                options_.wait(isDone);
            } else {
                std::unique_lock lock(shared.mutex);
                shared.changed.wait(lock, [&] { return slot.done; });
            }

            // The slot is the run thread's alone from here on.
            const std::string& name = shared.names[index];
            std::exception_ptr error = slot.error;
            const bool loaded = !error || failedAfterLoad(error);
            if (!error) {
                const std::string path = slot.file->path();
                // The file in place and the front end told of it, with no signal in between.
                const TerminationSignalsHeld held;
                try {
                    if (const std::string* earlier = outputs.writerOf(path))
                        throw EOutputCollision(path, name, *earlier);
                    slot.file->commit();
                    outputs.add(path, slot.file->committedIdentity(), name);
                    if (options_.committed)
                        options_.committed(name);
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
                break;
            }
            if (error)
                options_.keepGoing(name, error);
            advanceProgress(window);

            // Only now may a file further on be started: with one job, each file is handed on
            // after the window has shown the one before, as a run on the window's thread does.
            {
                const std::lock_guard lock(shared.mutex);
                shared.nextToCommit = index + 1;
            }
            shared.changed.notify_all();
        }
    }
    if (firstError)
        std::rethrow_exception(firstError);
}

} // namespace tamblewick
