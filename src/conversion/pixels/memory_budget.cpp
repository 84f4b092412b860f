#include "conversion/pixels/memory_budget.h"

#include "errors/errors.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace tamblewick {

namespace {

constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();

std::uint64_t availablePhysicalBytes()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit) {
        if (key == "MemAvailable:")
            return kilobytes * 1024;
    }
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    return unlimited;
}

// Field `index` of /proc/self/statm (0: whole address space, 5: data and stack), in bytes.
std::uint64_t usedBytes(int index)
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    for (int i = 0; i <= index; ++i)
        if (!(statm >> pages))
            return 0;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

std::uint64_t headroomUnder(int resource, int statmField)
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return unlimited;
    const std::uint64_t used = usedBytes(statmField);
    const auto allowed = static_cast<std::uint64_t>(limit.rlim_cur);
    return allowed > used ? allowed - used : 0;
}

} // namespace

std::uint64_t allocatableBytes()
{
    const std::uint64_t physical = availablePhysicalBytes();
    const std::uint64_t share = physical == unlimited ? unlimited : physical / 2;
    return std::min({share, headroomUnder(RLIMIT_AS, 0), headroomUnder(RLIMIT_DATA, 5)});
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
