#include "platform/signal_cleanup.h"

#include "platform/temporary_files.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <signal.h>

namespace tamblewick {

namespace {

std::atomic<SignalReport> installedReport{nullptr};

void endBySignal(int signalNumber)
{
    removeTemporaryFilesInHand();
    if (const SignalReport report = installedReport.load())
        report(signalNumber);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signalNumber, &defaultAction, nullptr);
    // Blocked until this handler returns, then delivered with its default action.
    ::raise(signalNumber);
}

} // namespace

void removeTemporaryFilesOnSignals(std::initializer_list<int> signalNumbers, SignalReport report)
{
    // Stored before any handler is installed, so that a signal arriving at once already finds the
    // report.
    installedReport.store(report);
    struct sigaction action {};
    action.sa_handler = &endBySignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a second signal waits until the first has cleaned up.
    for (const int signalNumber : signalNumbers)
        sigaddset(&action.sa_mask, signalNumber);
    for (const int signalNumber : signalNumbers)
        ::sigaction(signalNumber, &action, nullptr);
}

void removeTemporaryFilesOnFatalSignals(SignalReport report)
{
    installedReport.store(report);
    struct sigaction action {};
    action.sa_handler = &endBySignal;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kCleanedUpSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (const int signalNumber : kCleanedUpSignals) {
        struct sigaction current {};
        if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

TerminationSignalsHeld::TerminationSignalsHeld() noexcept
{
    sigset_t held;
    sigemptyset(&held);
    for (const int signalNumber : kCleanedUpSignals)
        sigaddset(&held, signalNumber);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

// Restores the saved mask instead of unblocking the four signals, so an inner holder's end leaves
// an outer one's in force.
TerminationSignalsHeld::~TerminationSignalsHeld()
{
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void ignoreFileSizeSignal()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

} // namespace tamblewick
