#pragma once
// Runs a piece of a test in a forked child, so that resource limits (address space, file size)
// and a crash stay there, and reports how it ended and the most memory it held.

#include "support/child_process.h"

#include <functional>
#include <optional>

namespace tamblewick::test {

struct ChildLimits {
    std::optional<rlim_t> addressSpaceBytes;
    // SIGXFSZ is ignored, so a write past it fails with EFBIG. Only the soft limit is lowered, so
    // the child can lift it again, as a full disk that is cleaned up.
    std::optional<rlim_t> fileSizeBytes;
};

// `work` returns the child's exit code; an exception that leaves it ends the child with 125.
inline ChildEnd runInChild(const std::function<int()>& work, const ChildLimits& limits = {})
{
    ChildProcess child(
        work, {.limits = {.fileSizeBytes = limits.fileSizeBytes, .addressSpaceBytes = limits.addressSpaceBytes}});
    return child.wait();
}

} // namespace tamblewick::test
