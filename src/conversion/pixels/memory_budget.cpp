#include "conversion/pixels/memory_budget.h"

#include "errors/errors.h"
#include "platform/memory_limits.h"

#include <algorithm>
#include <atomic>

namespace tamblewick {

std::uint64_t allocatableBytes()
{
    const std::uint64_t physical = availableMemoryBytes();
    const std::uint64_t share = physical == kNoMemoryBound ? kNoMemoryBound : physical / 2;
    return std::min({share, addressSpaceHeadroom(), dataSizeHeadroom()});
}

namespace {

std::atomic<std::uint64_t> reservedBytes{0};

// Adds `bytes` to the process's reservations when they fit beside those already held. The
// measured room already lacks whatever of the held bytes has been touched, so counting them again
// errs on the side of refusing, never of starving the machine.
bool tryReserve(std::uint64_t bytes)
{
    const std::uint64_t room = allocatableBytes();
    std::uint64_t held = reservedBytes.load();
    do {
        if (bytes > room || held > room - bytes)
            return false;
    } while (!reservedBytes.compare_exchange_weak(held, held + bytes));
    return true;
}

} // namespace

void ensureAllocatable(std::uint64_t bytes)
{
    const std::uint64_t room = allocatableBytes();
    const std::uint64_t held = reservedBytes.load();
    if (bytes > room || held > room - bytes)
        throw EOutOfMemory();
}

MemoryReservation::MemoryReservation(std::uint64_t bytes) : bytes_(bytes)
{
    if (!tryReserve(bytes))
        throw EOutOfMemory();
}

MemoryReservation::~MemoryReservation()
{
    reservedBytes.fetch_sub(bytes_);
}

std::uint64_t MemoryReservation::heldBytes() noexcept
{
    return reservedBytes.load();
}

} // namespace tamblewick
