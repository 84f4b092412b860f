#include "conversion/run/signal_taker.h"

#include "platform/signal_cleanup.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>

namespace tamblewick::detail {

namespace {

// The signals TerminationSignalsHeld holds, as the mask it adds to `before`.
sigset_t terminationSignals(const sigset_t& before)
{
    sigset_t during;
    {
        const TerminationSignalsHeld held;
        ::pthread_sigmask(SIG_BLOCK, nullptr, &during);
    }
    sigset_t added;
    sigemptyset(&added);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        if (sigismember(&during, signalNumber) == 1 && sigismember(&before, signalNumber) != 1)
            sigaddset(&added, signalNumber);
    return added;
}

} // namespace

SignalTaker::SignalTaker()
{
    ::pthread_sigmask(SIG_BLOCK, nullptr, &previous_);
    taken_ = terminationSignals(previous_);
    ::pthread_sigmask(SIG_BLOCK, &taken_, nullptr);
    signals_ = ::signalfd(-1, &taken_, SFD_CLOEXEC);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    try {
        if (signals_ < 0 || stop_ < 0)
            throw std::system_error(errno, std::generic_category());
        thread_ = std::thread([this] { take(); });
    } catch (...) {
        if (signals_ >= 0)
            ::close(signals_);
        if (stop_ >= 0)
            ::close(stop_);
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        throw;
    }
}

SignalTaker::~SignalTaker()
{
    const std::uint64_t one = 1;
    while (::write(stop_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(signals_);
    ::close(stop_);
    // A signal that came for this thread alone (a SIGPIPE of its own write) is acted on now.
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void SignalTaker::take() noexcept
{
    pollfd sources[2] = {{signals_, POLLIN, 0}, {stop_, POLLIN, 0}};
    for (;;) {
        if (::poll(sources, 2, -1) < 0)
            continue; // EINTR
        if (sources[1].revents != 0)
            return;
        signalfd_siginfo info{};
        if (::read(signals_, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            continue;
        const int signalNumber = static_cast<int>(info.ssi_signo);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signalNumber);
        const std::unique_lock noneIsPlacing(placing_);
        // Sent to this thread and let through here alone: the program's handler runs on this
        // thread and ends the program; should it return, the run goes on.
        ::pthread_kill(::pthread_self(), signalNumber);
        ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        ::pthread_sigmask(SIG_BLOCK, &one, nullptr);
    }
}

} // namespace tamblewick::detail
