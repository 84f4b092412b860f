#pragma once
// What the system says about memory: how much of it is available, and how much room the
// process's own limits (ulimit -v, ulimit -d) leave it. Read afresh on every call.

#include <cstdint>
#include <limits>

namespace tamblewick {

// What the functions below return where the system sets no bound or cannot tell of one.
inline constexpr std::uint64_t kNoMemoryBound = std::numeric_limits<std::uint64_t>::max();

// The bytes the system reports as available (MemAvailable of /proc/meminfo, or the free pages
// where the kernel does not tell it).
std::uint64_t availableMemoryBytes();

// The bytes the process's address space may still grow by under RLIMIT_AS.
std::uint64_t addressSpaceHeadroom();

// The bytes the process's data and stack may still grow by under RLIMIT_DATA.
std::uint64_t dataSizeHeadroom();

} // namespace tamblewick
