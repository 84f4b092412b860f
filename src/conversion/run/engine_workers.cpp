#include "conversion/run/engine_workers.h"

#include "platform/leftover_temporaries.h"
#include "platform/signal_cleanup.h"

#include <atomic>
#include <cerrno>
#include <system_error>

namespace tamblewick {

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

namespace {

constexpr std::size_t kNoneRefused = static_cast<std::size_t>(-1);
std::atomic<std::size_t> refusedWorker{kNoneRefused};

std::jthread startWorker(std::size_t position, std::function<void()> body)
{
    if (position == refusedWorker.load())
        throw std::system_error(EAGAIN, std::generic_category());
    return std::jthread(std::move(body));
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

} // namespace

Workers::Workers(SharedWork& shared, std::vector<ConversionEngine::PrepareFile> preparers)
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

Workers::~Workers()
{
    stopAndJoin();
}

void Workers::stopAndJoin() noexcept
{
    shared_.stop();
    for (auto& thread : threads_)
        thread.join();
    threads_.clear();
    for (auto& slot : shared_.slots)
        slot.file.reset();
}

void refuseWorkerThreadAt(std::optional<std::size_t> position) noexcept
{
    refusedWorker.store(position.value_or(kNoneRefused));
}

} // namespace tamblewick
