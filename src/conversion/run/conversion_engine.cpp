#include "conversion/run/conversion_engine.h"

#include "conversion/run/disk_waits.h"
#include "conversion/run/engine_workers.h"
#include "conversion/run/signal_taker.h"
#include "conversion/run/window_operations.h"
#include "conversion/transcoding/picture_holder.h"
#include "conversion/transcoding/transcoder.h"
#include "errors/errors.h"
#include "platform/folder_sync.h"
#include "platform/open_file_limit.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace tamblewick {

namespace {

using detail::EngineShared;
using detail::FileSlot;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How far apart the run's thread tells a front end without frames of the files placed meanwhile.
constexpr std::chrono::nanoseconds kReportPace = 10ms;

// The window's run: the progress bar raised after each file, the rest told to the front end's own
// observer, if any.
class WindowObserver final : public RunObserver {
public:
    WindowObserver(WindowOperations& window, RunObserver* inner) : window_(window), inner_(inner ? *inner : none_) {}

    void placed(const std::string& name) override { inner_.placed(name); }
    void shown(const std::string& name) override { inner_.shown(name); }
    bool showsEachFile() const override { return inner_.showsEachFile(); }
    void failed(const std::string& name, std::exception_ptr error) override { inner_.failed(name, std::move(error)); }
    void endedAt(const std::string& name) override { inner_.endedAt(name); }
    void progressed(std::size_t filesDone) override
    {
        advanceProgress(window_);
        inner_.progressed(filesDone);
    }
    void filesInHandLimited(std::size_t jobs) override { inner_.filesInHandLimited(jobs); }
    std::chrono::nanoseconds frame() const override { return inner_.frame(); }
    void turnFrame() override { inner_.turnFrame(); }

private:
    WindowOperations& window_;
    RunObserver none_;
    RunObserver& inner_;
};

// Tells the front end what became of one settled file and advances `reported`; returns the error
// that ends the run there, if any. An error of the front end's own goes on from here.
std::exception_ptr report(RunObserver& observer, const FileSlot& slot, const std::string& name, bool keepGoing,
                          std::size_t& reported)
{
    if (slot.error && !keepGoing) {
        observer.endedAt(name);
        return slot.error;
    }
    if (slot.error)
        observer.failed(name, slot.error);
    else
        observer.shown(name);
    observer.progressed(++reported);
    return nullptr;
}

// One job, or one file, and no frames to turn: the run's thread prepares, places and reports each
// file in turn, as a run on one thread does, and no thread is started unless a large picture's
// bands want help or a file's wait for the disk can overlap the next file's preparing: then a
// thread of its own waits for each file while the next is prepared, two files in hand.
std::exception_ptr convertAlone(EngineShared& shared, RunObserver& observer, bool keepGoing)
{
    std::optional<ConversionEngine::PrepareFile> preparer;
    std::size_t reported = 0;
    const auto placeAndReport = [&](std::size_t index, FileSlot& slot, const std::string& name) {
        detail::settle(shared, slot, name);
        {
            const std::lock_guard lock(shared.mutex);
            shared.nextToPlace = index + 1;
        }
        std::exception_ptr error;
        try {
            error = report(observer, slot, name, keepGoing, reported);
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(shared.mutex);
        shared.dropSlotsBefore(reported);
        return error;
    };

    // The file whose wait is under way while the next one is prepared. The next one's wait may
    // begin before the earlier one's ends, on a second thread, so that both may share the disk's
    // flush.
    struct Waited {
        std::size_t index = 0;
        FileSlot* slot = nullptr;
        const std::string* name = nullptr;
    };
    std::optional<Waited> waited;
    std::mutex waitMutex;
    std::condition_variable waitEnded;
    std::map<std::size_t, std::exception_ptr> waitsEnded; // by file, the wait's error if any
    std::optional<detail::DiskWaits> waits;
    {
        const std::lock_guard lock(shared.mutex);
        if (shared.listed() > 1 && shared.inHandLimit > 1)
            waits.emplace(shared.inHandLimit, [&](std::size_t index, std::exception_ptr error) {
                const std::lock_guard told(waitMutex);
                waitsEnded.emplace(index, std::move(error));
                waitEnded.notify_one();
            });
    }
    const auto placeWaited = [&] {
        const Waited file = *waited;
        waited.reset();
        {
            std::unique_lock lock(waitMutex);
            waitEnded.wait(lock, [&] { return waitsEnded.contains(file.index); });
            const auto ended = waitsEnded.find(file.index);
            if (ended->second)
                file.slot->error = ended->second;
            waitsEnded.erase(ended);
        }
        return placeAndReport(file.index, *file.slot, *file.name);
    };

    for (std::size_t index = 0;; ++index) {
        FileSlot* slot = nullptr;
        const std::string* name = nullptr;
        {
            const std::lock_guard lock(shared.mutex);
            if (index == shared.listed())
                break;
            slot = &shared.slots.emplace_back();
            name = &shared.name(index);
            shared.nextToStart = index + 1;
        }
        detail::prepareInto(shared, *slot, *name, preparer);
        const bool handed = waits && detail::waitsElsewhere(*slot) && waits->hand(index, *slot->file);
        if (!handed)
            detail::finishInto(*slot);
        if (waited)
            if (std::exception_ptr error = placeWaited())
                return error;
        if (handed)
            waited = Waited{index, slot, name};
        else if (std::exception_ptr error = placeAndReport(index, *slot, *name))
            return error;
    }
    return waited ? placeWaited() : nullptr;
}

// What the run's thread does: awaits the files put in place (or failed) in list order, reports
// each to the front end, and advances, turning the front end's frames meanwhile. Returns the
// error that ends the run, if any.
std::exception_ptr reportInOrder(EngineShared& shared, RunObserver& observer, bool keepGoing)
{
    const std::chrono::nanoseconds frame = observer.frame();
    // Without frames of the front end's, files the workers place are still told in batches, so
    // that the run's thread does not wake for each small file.
    const std::chrono::nanoseconds pace = frame.count() > 0 ? frame : shared.runPaced ? kReportPace : frame;
    Clock::time_point nextFrame = Clock::now() + pace;
    std::size_t reported = 0;
    std::vector<std::pair<FileSlot*, const std::string*>> settled;
    std::unique_lock lock(shared.mutex);
    for (;;) {
        // Await.
        if (shared.runError)
            return shared.runError;
        if (reported == shared.nextToPlace) {
            if (shared.listClosed() && reported == shared.listed())
                return nullptr;
            shared.runWaiting = true;
            if (pace.count() > 0)
                shared.runWoken.wait_until(lock, nextFrame);
            else
                shared.runWoken.wait(lock);
            shared.runWaiting = false;
        }
        settled.clear();
        for (std::size_t index = reported; index < shared.nextToPlace; ++index)
            settled.emplace_back(&shared.slot(index), &shared.name(index));
        lock.unlock();

        // Report and advance.
        try {
            for (const auto& [slot, name] : settled) {
                if (std::exception_ptr error = report(observer, *slot, *name, keepGoing, reported)) {
                    lock.lock();
                    shared.stop();
                    return error;
                }
                if (shared.jobs == 1 || shared.showsEachFile) {
                    // A file may start, or be put in place, only now.
                    const std::lock_guard advanced(shared.mutex);
                    shared.reported = reported;
                    if (shared.canPlaceNext() || shared.fileCanStart())
                        shared.wakeWorkers(1, shared.workersWanted());
                }
            }
            {
                const std::lock_guard told(shared.mutex);
                shared.dropSlotsBefore(reported);
            }
            if (pace.count() > 0 && Clock::now() >= nextFrame) {
                if (frame.count() > 0)
                    observer.turnFrame();
                nextFrame = Clock::now() + pace;
            }
        } catch (...) {
            lock.lock();
            shared.stop();
            return std::current_exception();
        }
        lock.lock();
    }
}

struct FilesInHand {
    std::size_t jobs;
    std::size_t files;
};

// A file waiting for its turn holds only its pending JPEG (the holder keeps no pixels), so up to
// `jobs` of them may wait while as many are being prepared: no worker then sits idle until the file
// before has been put in place. Each keeps descriptors open, so fewer jobs are in flight when the
// open-file limit has no room for them all; with no room for even one file the run is refused
// before anything is written.
FilesInHand filesInHandAllowed(std::size_t jobs)
{
    // A file in hand keeps its output and its folder open; a job in flight also reads its bitmap
    // and, helping with another's bands, that one's; the run itself (its signal thread, listing
    // and probing folders, the standard streams) needs a few more.
    constexpr std::size_t perFileInHand = 2;
    constexpr std::size_t perJob = 2;
    constexpr std::size_t forTheRun = 24;
    const std::size_t free = freeDescriptors();
    if (free < forTheRun + perFileInHand + perJob)
        throw std::system_error(EMFILE, std::generic_category());
    const std::size_t room = free - forTheRun;
    const std::size_t inFlight = std::clamp<std::size_t>(room / (2 * perFileInHand + perJob), 1, jobs);
    const std::size_t files = std::min(2 * inFlight, (room - inFlight * perJob) / perFileInHand);
    return {inFlight, std::max<std::size_t>(files, 1)};
}

} // namespace

RunFiles::RunFiles(std::deque<std::string> names) : names_(std::move(names)) {}

void RunFiles::add(std::string listedName)
{
    const std::lock_guard lock(mutex_);
    if (run_ == nullptr) {
        names_.push_back(std::move(listedName));
        return;
    }
    const std::lock_guard runLock(run_->mutex);
    names_.push_back(std::move(listedName));
    run_->fileAdded();
}

void RunFiles::close()
{
    const std::lock_guard lock(mutex_);
    if (run_ == nullptr) {
        closed_ = true;
        return;
    }
    const std::lock_guard runLock(run_->mutex);
    closed_ = true;
    run_->listEnded();
}

ConversionEngine::ConversionEngine(Options options, RunObserver* observer)
    : options_(std::move(options)), observer_(observer)
{
}

ConversionEngine::PrepareFile ConversionEngine::transcodingPreparer(const RunSettings& settings, BandHelp* help)
{
    auto transcoder = std::make_shared<Transcoder>();
    return [transcoder, settings, help](const std::string& listedName, PictureHolder& holder) {
        return transcoder->prepare(listedName, settings.targetFolderText, settings.quality, holder, help);
    };
}

namespace {

// The names of the files placed reach the disk before the run can say it is done.
void throwAfterSyncingFolders(std::exception_ptr error)
{
    if (!syncChangedFolders() && !error)
        error = std::make_exception_ptr(EWriteError());
    if (error)
        std::rethrow_exception(error);
}

} // namespace

void ConversionEngine::run(RunFiles& files, const RunSettings& settings, RunObserver& observer, PictureHolder* holder)
{
    const FilesInHand inHand = filesInHandAllowed(static_cast<std::size_t>(std::max(options_.jobs, 1)));
    if (inHand.jobs < static_cast<std::size_t>(std::max(options_.jobs, 1)))
        observer.filesInHandLimited(inHand.jobs);

    EngineShared shared(options_, observer, files, settings, inHand.jobs, inHand.files);
    {
        const std::lock_guard lock(files.mutex_);
        shared.alone = observer.frame().count() == 0 && files.closed_ && (inHand.jobs == 1 || files.names_.size() <= 1);
    }
    if (shared.alone) {
        std::exception_ptr error;
        {
            detail::PreparingThreads bandHelpers(shared, false);
            error = convertAlone(shared, observer, options_.keepGoing);
        }
        if (holder)
            shared.runPicture.handTo(*holder);
        throwAfterSyncingFolders(error);
        return;
    }
    shared.runPaced = inHand.jobs > 1 && !shared.showsEachFile;
    // Before any worker, so that each starts with the signals held.
    detail::SignalTaker signals;
    shared.signals = &signals;
    {
        const std::lock_guard lock(files.mutex_);
        files.run_ = &shared;
    }
    struct Detach {
        RunFiles& files;
        ~Detach()
        {
            const std::lock_guard lock(files.mutex_);
            files.run_ = nullptr;
        }
    } detach{files};

    std::exception_ptr error;
    {
        detail::PreparingThreads workers(shared, true);
        error = reportInOrder(shared, observer, options_.keepGoing);
    }
    if (holder)
        shared.runPicture.handTo(*holder);
    throwAfterSyncingFolders(error);
}

void ConversionEngine::convertListedFiles(WindowOperations& window, const RunSettings& settings, int count)
{
    std::deque<std::string> names;
    for (int index = 0; index < count; ++index)
        names.push_back(window.fileListItem(index));
    RunFiles files(std::move(names));
    files.close();
    WindowObserver observer(window, observer_);
    run(files, settings, observer, options_.keepPicture ? &window.pictureHolder() : nullptr);
}

} // namespace tamblewick
