#include "conversion/run/engine_workers.h"

#include "conversion/run/output_collision.h"
#include "platform/leftover_temporaries.h"
#include "platform/signal_cleanup.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <shared_mutex>
#include <system_error>
#include <utility>

namespace tamblewick {

namespace detail {

namespace {

// A band holds about this many pixels: few enough that the bands in hand stay small, many enough
// that each band's own headers and start-up cost little.
constexpr long long kBandPixels = 1 << 20;
// Pictures of fewer bands than this are encoded whole: splitting would gain little.
constexpr int kLeastBands = 4;

// Waits for the disk under way at once in a run with workers.
constexpr std::size_t kMostDiskWaits = 4;

constexpr std::size_t kNoneRefused = static_cast<std::size_t>(-1);
std::atomic<std::size_t> refusedWorker{kNoneRefused};

} // namespace

EngineShared::EngineShared(const ConversionEngine::Options& engineOptions, RunObserver& runObserver, RunFiles& runFiles,
                           const RunSettings& runSettings, std::size_t jobsInFlight, std::size_t filesInHand)
    : options(engineOptions), observer(runObserver), settings(runSettings),
      jobs(std::max<std::size_t>(jobsInFlight, 1)), inHandLimit(std::max<std::size_t>(filesInHand, 1)),
      showsEachFile(runObserver.showsEachFile()), files(runFiles)
{
}

std::shared_ptr<PictureBands> EngineShared::openBands() const
{
    for (const auto& bands : offeredBands)
        if (bands->open())
            return bands;
    return nullptr;
}

std::size_t EngineShared::workersWanted() const
{
    return std::min({jobs, inHandLimit, listed()});
}

void EngineShared::wakeWorkers(std::size_t count, std::size_t upTo)
{
    while (count > 0 && !idle.empty()) {
        idle.back()->wake();
        idle.pop_back();
        --count;
    }
    if (count == 0 || stopping || workers.size() >= upTo)
        return;
    // Started with the termination signals held, whichever thread starts it.
    const TerminationSignalsHeld heldInWorkers;
    while (count > 0 && workers.size() < upTo) {
        auto worker = std::make_unique<Worker>(*this);
        try {
            worker->start(workers.size());
        } catch (...) {
            if (workers.empty()) {
                runError = std::current_exception();
                wakeRun();
            }
            return;
        }
        workers.push_back(std::move(worker));
        --count;
    }
}

void EngineShared::stop()
{
    stopping = true;
    for (Worker* worker : idle)
        worker->wake();
    idle.clear();
    wakeRun();
}

void EngineShared::wakeRun()
{
    if (!runWaiting)
        return;
    const bool ends = stopping || runError || (listClosed() && nextToPlace == listed());
    if (!runPaced || ends)
        runWoken.notify_one();
}

void EngineShared::fileAdded()
{
    if (fileCanStart())
        wakeWorkers(1, workersWanted());
}

void EngineShared::listEnded()
{
    wakeRun();
}

int RunBandHelp::bandRows(int width, int height)
{
    using Bands = ConversionEngine::Options::Bands;
    const Bands mode = shared_.options.bands;
    if (mode == Bands::Always)
        return kBandRowStep;
    if (mode == Bands::Never || shared_.jobs < 2)
        return 0;
    const int rows = std::max(kBandRowStep, static_cast<int>(kBandPixels / width) / kBandRowStep * kBandRowStep);
    if (height / rows < kLeastBands)
        return 0;
    const std::lock_guard lock(shared_.mutex);
    return shared_.nextToStart < shared_.listed() ? 0 : rows;
}

std::size_t RunBandHelp::bandsAheadOfJoin() const
{
    return 2 * shared_.jobs + 2;
}

void RunBandHelp::bandMayBeTaken()
{
    const std::lock_guard lock(shared_.mutex);
    if (!shared_.idle.empty() && shared_.openBands())
        shared_.wakeWorkers(1, 0);
}

void RunBandHelp::offer(std::shared_ptr<PictureBands> bands)
{
    const std::lock_guard lock(shared_.mutex);
    shared_.offeredBands.push_back(std::move(bands));
    // Threads for the bands are started only now: a run of small files never needs them.
    shared_.wakeWorkers(shared_.jobs - 1, shared_.jobs);
}

void RunBandHelp::withdraw(const std::shared_ptr<PictureBands>& bands)
{
    const std::lock_guard lock(shared_.mutex);
    std::erase(shared_.offeredBands, bands);
}

Worker::Worker(EngineShared& shared) : shared_(shared) {}

Worker::~Worker()
{
    join();
}

void Worker::start(std::size_t position)
{
    if (position == refusedWorker.load())
        throw std::system_error(EAGAIN, std::generic_category());
    thread_ = std::thread([this] { work(); });
}

void Worker::join()
{
    if (thread_.joinable())
        thread_.join();
}

void Worker::work()
{
    for (;;) {
        std::optional<std::size_t> file;
        std::shared_ptr<PictureBands> bands;
        switch (awaitTask(file, bands)) {
        case Task::None: return;
        case Task::Bands:
            bands->takeBands(bandWorker_);
            if (bands->allTaken()) {
                bandWorker_.reader.close();
                bandWorker_.picture = 0;
            }
            break;
        case Task::Place: {
            std::unique_lock lock(shared_.mutex);
            placeInOrder(shared_, lock, true);
            break;
        }
        case Task::File: {
            if (prepare(*file))
                break;
            std::unique_lock lock(shared_.mutex);
            shared_.slot(*file).ready = true;
            --shared_.preparing;
            placeInOrder(shared_, lock, true);
            break;
        }
        }
    }
}

Worker::Task Worker::awaitTask(std::optional<std::size_t>& file, std::shared_ptr<PictureBands>& bands)
{
    std::unique_lock lock(shared_.mutex);
    for (;;) {
        if (shared_.stopping)
            return Task::None;
        if (shared_.canPlaceNext())
            return Task::Place;
        if (shared_.fileCanStart()) {
            file = shared_.nextToStart++;
            ++shared_.preparing;
            shared_.slots.emplace_back();
            return Task::File;
        }
        if ((bands = shared_.openBands()))
            return Task::Bands;
        woken_ = false;
        shared_.idle.push_back(this);
        woken.wait(lock, [&] { return woken_ || shared_.stopping; });
        if (!woken_)
            std::erase(shared_.idle, this);
    }
}

bool Worker::prepare(std::size_t index)
{
    FileSlot* slot = nullptr;
    const std::string* name = nullptr;
    {
        const std::lock_guard lock(shared_.mutex);
        slot = &shared_.slot(index);
        name = &shared_.name(index);
    }
    // The slot is this thread's alone until it is marked ready or handed on.
    prepareInto(shared_, *slot, *name, preparer_);
    if (shared_.diskWaits && waitsElsewhere(*slot) && shared_.diskWaits->hand(index, *slot->file))
        return true;
    finishInto(*slot);
    return false;
}

void finishInto(FileSlot& slot)
{
    if (slot.error)
        return;
    try {
        slot.file->finishWriting();
    } catch (...) {
        slot.error = std::current_exception();
    }
}

bool waitsElsewhere(const FileSlot& slot)
{
    return !slot.error && slot.file->waitsForDisk();
}

void prepareInto(EngineShared& shared, FileSlot& slot, const std::string& name,
                 std::optional<ConversionEngine::PrepareFile>& preparer)
{
    try {
        if (!preparer) {
            preparer.emplace(shared.options.makePreparer
                                 ? shared.options.makePreparer(shared.settings, &shared.help)
                                 : ConversionEngine::transcodingPreparer(shared.settings, &shared.help));
        }
        slot.file.emplace((*preparer)(name, slot.holder));
    } catch (...) {
        slot.error = std::current_exception();
    }
    if (!shared.options.keepPicture)
        slot.holder = PictureHolder();
}

void placeInOrder(EngineShared& shared, std::unique_lock<std::mutex>& lock, bool takesOne)
{
    // Nothing while it is not the turn of a ready file, or while another thread places and will
    // come to it.
    std::size_t placedHere = 0;
    while (shared.canPlaceNext()) {
        shared.placerBusy = true;
        const std::size_t turn = shared.nextToPlace;
        FileSlot& slot = shared.slot(turn);
        const std::string& name = shared.name(turn);
        lock.unlock();
        settle(shared, slot, name);
        lock.lock();
        shared.placerBusy = false;
        slot.settled = true;
        ++shared.nextToPlace;
        ++placedHere;
        if (slot.error && !shared.options.keepGoing)
            shared.stop();
        shared.wakeRun();
    }
    // Each file placed lets one more start.
    const std::size_t taken = takesOne ? 1 : 0;
    if (placedHere > taken && shared.fileCanStart())
        shared.wakeWorkers(placedHere - taken, shared.workersWanted());
}

void settle(EngineShared& shared, FileSlot& slot, const std::string& name)
{
    if (!slot.error) {
        try {
            const std::string path = slot.file->path();
            shared.outputs.learnFolderOf(path, slot.file->folder());
            if (const std::string* earlier = shared.outputs.writerOf(*slot.file))
                throw EOutputCollision(path, name, *earlier);
            {
                // The file in place and counted, with no signal acted on in between: the signal
                // thread waits for the placing to end, or, with none, this thread holds them.
                std::optional<std::shared_lock<std::shared_mutex>> placing;
                std::optional<TerminationSignalsHeld> held;
                if (shared.signals)
                    placing.emplace(shared.signals->placing());
                else
                    held.emplace();
                slot.file->place();
                shared.observer.placed(name);
            }
            slot.file->removeLeftovers();
            shared.outputs.add(path, slot.file->committedIdentity(), name);
        } catch (...) {
            slot.error = std::current_exception();
        }
    }
    slot.file.reset();
    if (shared.options.keepPicture)
        shared.runPicture.fileEnded(slot.holder, slot.error != nullptr);
    slot.holder = PictureHolder();
}

PreparingThreads::PreparingThreads(EngineShared& shared, bool workers) : shared_(shared)
{
    // Leftovers of a killed run may have come since this program last looked.
    forgetListedFolders();
    std::unique_lock lock(shared.mutex);
    const std::size_t wanted = workers ? shared.workersWanted() : 0;
    if (workers && (shared.listed() > 1 || !shared.listClosed())) {
        // A few waits at once, as many as the files in hand at one or two jobs; at more jobs, a job
        // that finds them all busy waits for its file itself, as that holds it back less than
        // yet more threads wanting the processors (measured: bench/README.md). The thread whose
        // wait ends puts the file in place when its turn has come.
        shared.diskWaits = std::make_unique<DiskWaits>(std::min<std::size_t>(shared.inHandLimit, kMostDiskWaits),
                                                       [&shared](std::size_t index, std::exception_ptr error) {
                                                           std::unique_lock placing(shared.mutex);
                                                           FileSlot& slot = shared.slot(index);
                                                           if (error)
                                                               slot.error = std::move(error);
                                                           slot.ready = true;
                                                           --shared.preparing;
                                                           placeInOrder(shared, placing, false);
                                                       });
    }
    try {
        for (std::size_t position = 0; position < wanted; ++position) {
            auto worker = std::make_unique<Worker>(shared);
            worker->start(position);
            shared.workers.push_back(std::move(worker));
        }
    } catch (...) {
        // The destructor will not run: the workers started so far are told to stop before any can
        // take a file.
        shared.stop();
        lock.unlock();
        stopAndJoin();
        throw;
    }
}

PreparingThreads::~PreparingThreads()
{
    stopAndJoin();
}

void PreparingThreads::stopAndJoin() noexcept
{
    {
        const std::lock_guard lock(shared_.mutex);
        shared_.stop();
    }
    // No worker is added once the run is stopping.
    for (auto& worker : shared_.workers)
        worker->join();
    shared_.workers.clear();
    // The waits begun end before their files are dropped.
    shared_.diskWaits.reset();
    for (auto& slot : shared_.slots)
        slot.file.reset();
}

} // namespace detail

void refuseWorkerThreadAt(std::optional<std::size_t> position) noexcept
{
    detail::refusedWorker.store(position.value_or(detail::kNoneRefused));
}

} // namespace tamblewick
