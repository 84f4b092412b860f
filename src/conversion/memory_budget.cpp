/*
 * Works out how much more memory the process may take and refuses a request above it. Every call
 * asks the system afresh and the tightest of three bounds decides; a bound that cannot be read
 * counts as unlimited. Nothing is set aside, so an answer holds only for that moment.
 */
#include "conversion/memory_budget.h"

#include "errors/errors.h"

#include <algorithm>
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
    // Without a MemAvailable line, free pages stand in, which leave out reclaimable cache.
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
    // Usage can stand above a limit lowered later, and the unsigned difference would then wrap to
    // a huge headroom.
    return allowed > used ? allowed - used : 0;
}

} // namespace

std::uint64_t allocatableBytes()
{
    const std::uint64_t physical = availablePhysicalBytes();
    // Halving the unlimited marker would make it pass for a real amount.
    const std::uint64_t share = physical == unlimited ? unlimited : physical / 2;
    return std::min({share, headroomUnder(RLIMIT_AS, 0), headroomUnder(RLIMIT_DATA, 5)});
}

void ensureAllocatable(std::uint64_t bytes)
{
    if (bytes > allocatableBytes())
        throw EOutOfMemory();
}

} // namespace tamblewick
