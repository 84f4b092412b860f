#include "conversion/run/engine_workers.h"

#include "platform/leftover_temporaries.h"
#include "platform/signal_cleanup.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

namespace tamblewick {

namespace detail {

namespace {

// A band holds about this many pixels: few enough that the bands in hand stay small, many enough
// that each band's own headers and start-up cost little.
constexpr long long kBandPixels = 1 << 20;
// Pictures of fewer bands than this are encoded whole: splitting would gain little.
constexpr int kLeastBands = 4;

} // namespace

int RunBandHelp::bandRows(int width, int height)
{
    using Bands = ConversionEngine::Options::Bands;
    if (mode_ == Bands::Always)
        return kBandRowStep;
    if (mode_ == Bands::Never || workers_ < 2)
        return 0;
    const int rows = std::max(kBandRowStep, static_cast<int>(kBandPixels / width) / kBandRowStep * kBandRowStep);
    if (height / rows < kLeastBands)
        return 0;
    const std::lock_guard lock(shared_.mutex);
    return shared_.nextToStart < shared_.names.size() ? 0 : rows;
}

void RunBandHelp::bandMayBeTaken()
{
    // Taken and let go, so that a worker that has just found nothing to take is already waiting.
    {
        const std::lock_guard lock(shared_.mutex);
    }
    shared_.changed.notify_all();
}

void RunBandHelp::offer(std::shared_ptr<PictureBands> bands)
{
    {
        const std::lock_guard lock(shared_.mutex);
        shared_.offeredBands.push_back(std::move(bands));
    }
    shared_.changed.notify_all();
}

void RunBandHelp::withdraw(const std::shared_ptr<PictureBands>& bands)
{
    const std::lock_guard lock(shared_.mutex);
    std::erase(shared_.offeredBands, bands);
}

void prepareInto(FileSlot& slot, const std::string& name, const ConversionEngine::PrepareFile& prepare,
                 bool keepPicture)
{
    try {
        slot.file.emplace(prepare(name, slot.holder));
    } catch (...) {
        slot.error = std::current_exception();
    }
    if (!keepPicture)
        slot.holder = PictureHolder();
}

namespace {

constexpr std::size_t kNoneRefused = static_cast<std::size_t>(-1);
std::atomic<std::size_t> refusedWorker{kNoneRefused};

std::jthread startWorker(std::size_t position, std::function<void()> body)
{
    if (position == refusedWorker.load())
        throw std::system_error(EAGAIN, std::generic_category());
    return std::jthread(std::move(body));
}

void work(FileQueue& shared, const ConversionEngine::PrepareFile& prepare)
{
    BandWorker worker;
    for (;;) {
        Task task;
        {
            std::unique_lock lock(shared.mutex);
            shared.changed.wait(lock, [&] {
                return shared.stopping || shared.fileCanStart() || shared.allDone() || shared.openBands();
            });
            if (shared.stopping)
                return;
            task = takeTask(shared);
        }
        if (!task)
            return;
        perform(shared, task, prepare, worker);
    }
}

} // namespace

Task takeTask(FileQueue& shared)
{
    Task task;
    if (shared.fileCanStart()) {
        task.file = shared.nextToStart++;
        ++shared.preparing;
    } else {
        task.bands = shared.openBands();
    }
    return task;
}

void perform(FileQueue& shared, const Task& task, const ConversionEngine::PrepareFile& prepare, BandWorker& worker)
{
    if (task.bands) {
        task.bands->takeBands(worker);
        if (task.bands->allTaken()) {
            worker.reader.close();
            worker.picture = 0;
        }
        return;
    }
    // The slot is this thread's alone until it is marked done.
    FileSlot& slot = shared.slots[*task.file];
    prepareInto(slot, shared.names[*task.file], prepare, shared.keepPicture);
    {
        const std::lock_guard lock(shared.mutex);
        slot.done = true;
        --shared.preparing;
    }
    shared.changed.notify_all();
    if (shared.wake)
        shared.wake();
}

void helpUntilDone(FileQueue& shared, std::size_t index, const ConversionEngine::PrepareFile& prepare,
                   BandWorker& worker)
{
    const FileSlot& slot = shared.slots[index];
    for (;;) {
        Task task;
        {
            std::unique_lock lock(shared.mutex);
            shared.changed.wait(lock, [&] { return slot.done || shared.fileCanStart() || shared.openBands(); });
            if (slot.done)
                return;
            task = takeTask(shared);
        }
        perform(shared, task, prepare, worker);
    }
}

PreparingThreads::PreparingThreads(FileQueue& shared, std::vector<ConversionEngine::PrepareFile> preparers)
    : shared_(shared), preparers_(std::move(preparers))
{
    // Leftovers of a killed run may have come since this program last looked.
    forgetListedFolders();
    threads_.reserve(preparers_.size());
    // A signal that ends the program is taken by the run's thread, between two commits.
    const TerminationSignalsHeld heldInWorkers;
    try {
        for (const auto& prepare : preparers_)
            threads_.push_back(startWorker(threads_.size(), [&shared, &prepare] { work(shared, prepare); }));
    } catch (...) {
        // The destructor will not run: the workers started so far wait to be told to stop.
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
    shared_.stop();
    for (auto& thread : threads_)
        thread.join();
    threads_.clear();
    for (auto& slot : shared_.slots)
        slot.file.reset();
}

} // namespace detail

void refuseWorkerThreadAt(std::optional<std::size_t> position) noexcept
{
    detail::refusedWorker.store(position.value_or(detail::kNoneRefused));
}

} // namespace tamblewick
