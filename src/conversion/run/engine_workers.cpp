#include "conversion/run/engine_workers.h"

#include "platform/signal_cleanup.h"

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
    threads_.reserve(preparers_.size());
    // A signal that ends the program is taken by the run's thread, between two commits.
    const TerminationSignalsHeld heldInWorkers;
    for (const auto& prepare : preparers_)
        threads_.emplace_back([&shared, &prepare] { work(shared, prepare); });
}

Workers::~Workers()
{
    shared_.stop();
    for (auto& thread : threads_)
        thread.join();
    for (auto& slot : shared_.slots)
        slot.file.reset();
}

} // namespace tamblewick
