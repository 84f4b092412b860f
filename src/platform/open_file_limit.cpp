#include "platform/open_file_limit.h"

#include <dirent.h>
#include <sys/resource.h>

#include <fstream>

namespace tamblewick {

namespace {

// The most any process may open (fs.nr_open): a soft limit of "unlimited" is refused above it.
rlim_t systemMost()
{
    std::ifstream file("/proc/sys/fs/nr_open");
    unsigned long long most = 0;
    return file >> most ? static_cast<rlim_t>(most) : static_cast<rlim_t>(1 << 20);
}

// Open now, the directory stream's own excepted; 0 when /proc cannot be read.
std::size_t openDescriptors() noexcept
{
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return 0;
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(folder);
    return count > 0 ? count - 1 : 0;
}

} // namespace

void raiseOpenFileLimit() noexcept
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
        return;
    try {
        raised.rlim_cur = std::min(limit.rlim_max, systemMost());
    } catch (...) {
        return;
    }
    if (raised.rlim_cur > limit.rlim_cur)
        ::setrlimit(RLIMIT_NOFILE, &raised);
}

std::size_t freeDescriptors() noexcept
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return static_cast<std::size_t>(-1) / 2;
    const std::size_t open = openDescriptors();
    const auto soft = static_cast<std::size_t>(limit.rlim_cur);
    return soft > open ? soft - open : 0;
}

} // namespace tamblewick
