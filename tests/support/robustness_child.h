#pragma once
// Runs a piece of a test in a forked child, so that resource limits (address space, file size)
// and a crash stay there, and reports how it ended and the most memory it held.

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>

namespace tamblewick::test {

// Builds with AddressSanitizer or ThreadSanitizer reserve terabytes of address space up front, so
// an address-space limit cannot be applied to them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kAddressSpaceLimitWorks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kAddressSpaceLimitWorks = false;
#else
inline constexpr bool kAddressSpaceLimitWorks = true;
#endif
#else
inline constexpr bool kAddressSpaceLimitWorks = true;
#endif

struct ChildLimits {
    std::optional<rlim_t> addressSpaceBytes;
    // SIGXFSZ is ignored, so a write past it fails with EFBIG. Only the soft limit is lowered, so
    // the child can lift it again, as a full disk that is cleaned up.
    std::optional<rlim_t> fileSizeBytes;
};

struct ChildEnd {
    bool exited = false;      // false: killed by a signal
    int exitCode = -1;
    int signalNumber = 0;
    long maxResidentKb = 0;
};

// `work` returns the child's exit code; an exception that leaves it ends the child with 125.
inline ChildEnd runInChild(const std::function<int()>& work, const ChildLimits& limits = {})
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return {};
    if (child == 0) {
        if (limits.addressSpaceBytes) {
            const rlimit limit{*limits.addressSpaceBytes, *limits.addressSpaceBytes};
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(126);
        }
        if (limits.fileSizeBytes) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = *limits.fileSizeBytes;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(126);
        }
        int code = 125;
        try {
            code = work();
        } catch (...) {
        }
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child)
        return {};
    ChildEnd end;
    end.exited = WIFEXITED(status);
    end.exitCode = end.exited ? WEXITSTATUS(status) : -1;
    end.signalNumber = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    end.maxResidentKb = usage.ru_maxrss;
    return end;
}

} // namespace tamblewick::test
