/*
 * Takes the CPU affinity count and lowers it to the tightest quota found on a walk from the
 * process's own cgroup up to the root. Nothing is cached, so a later call sees changed limits. A
 * quota that cannot be read sets no cap.
 */
#include "platform/processor_count.h"

#include "platform/path_parts.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tamblewick {

namespace {

// A file that cannot be opened gives an empty line, which processorsOfQuota reads as no quota, so
// a group without cpu.max is passed over.
std::string firstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The cgroup v2 path of this process ("0::/user.slice/..."), or none under cgroup v1 alone.
std::optional<std::string> ownGroup()
{
    std::ifstream file("/proc/self/cgroup");
    std::string line;
    while (std::getline(file, line))
        if (line.starts_with("0::"))
            return line.substr(3);
    return std::nullopt;
}

int affinityProcessors()
{
    // Large enough for any machine this runs on; a smaller set fails with EINVAL on a larger one.
    for (std::size_t processors = 1024; processors <= 1 << 20; processors *= 2) {
        cpu_set_t* set = CPU_ALLOC(processors);
        if (set == nullptr)
            break;
        const std::size_t size = CPU_ALLOC_SIZE(processors);
        const int got = ::sched_getaffinity(0, size, set);
        const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
        // Saved before CPU_FREE, which may change errno; the retry below depends on it.
        const int error = errno;
        CPU_FREE(set);
        if (got == 0)
            return std::max(count, 1);
        if (error != EINVAL)
            break;
    }
    // hardware_concurrency may return 0 when the count is unknown.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace

std::optional<int> processorsOfQuota(const std::string& cpuMax)
{
    std::istringstream fields(cpuMax);
    std::string quota;
    long long period = 0;
    // The quota is read as text because it may be the word "max"; a period of zero would divide by
    // zero below.
    if (!(fields >> quota >> period) || quota == "max" || period <= 0)
        return std::nullopt;
    char* end = nullptr;
    const long long microseconds = std::strtoll(quota.c_str(), &end, 10);
    if (end == quota.c_str() || *end != '\0' || microseconds <= 0)
        return std::nullopt;
    // "150000 100000" gives 249999 / 100000 = 2, and "50000 100000" gives 149999 / 100000 = 1.
    return static_cast<int>(std::max(1LL, (microseconds + period - 1) / period));
}

std::optional<int> quotaOfGroups(const std::string& root, const std::string& path)
{
    std::optional<int> cap;
    std::string group = path;
    for (;;) {
        while (group.size() > 1 && group.back() == '/')
            group.pop_back();
        if (const auto allowed = processorsOfQuota(firstLine(root + group + "/cpu.max")))
            cap = cap ? std::min(*cap, *allowed) : *allowed;
        // Tested after the read, so the root's own cpu.max counts too.
        if (group.empty() || group == "/")
            return cap;
        group = folderOfPath(group); // a cgroup's path always starts at "/"
    }
}

int usableProcessors()
{
    int processors = affinityProcessors();
    if (const auto group = ownGroup())
        if (const auto cap = quotaOfGroups("/sys/fs/cgroup", *group))
            processors = std::min(processors, *cap);
    return std::max(processors, 1);
}

} // namespace tamblewick
