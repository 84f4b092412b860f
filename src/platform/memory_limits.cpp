/*
 * Works out how much more memory may be taken, from the kernel's text files under /proc and the
 * process's resource limits. Both limit queries share one helper that subtracts present use from
 * the soft limit, while the system-wide figure is read separately.
 */
#include "platform/memory_limits.h"

#include <fstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace tamblewick {

namespace {

// Field `index` of /proc/self/statm (0: whole address space, 5: data and stack), in bytes.
std::uint64_t usedBytes(int index)
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    // Each pass overwrites the number before it, so index 5 reads six numbers and keeps the sixth.
    for (int i = 0; i <= index; ++i)
        if (!(statm >> pages))
            return 0;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

std::uint64_t headroomUnder(int resource, int statmField)
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kNoMemoryBound;
    const std::uint64_t used = usedBytes(statmField);
    const auto allowed = static_cast<std::uint64_t>(limit.rlim_cur);
    // Use can exceed a limit lowered since, so this stops at 0 instead of wrapping round to a huge
    // number.
    return allowed > used ? allowed - used : 0;
}

} // namespace

std::uint64_t availableMemoryBytes()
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
    return kNoMemoryBound;
}

std::uint64_t addressSpaceHeadroom()
{
    return headroomUnder(RLIMIT_AS, 0);
}

std::uint64_t dataSizeHeadroom()
{
    return headroomUnder(RLIMIT_DATA, 5);
}

} // namespace tamblewick
