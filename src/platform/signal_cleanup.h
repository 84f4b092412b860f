#pragma once
// Ending by a signal without leaving temporary files behind.

#include <initializer_list>
#include <signal.h>

namespace tamblewick {

// Called in the signal handler after the files are removed; must be async-signal-safe.
using SignalReport = void (*)(int signalNumber) noexcept;

// On each of `signalNumbers` (such as SIGINT, SIGTERM, SIGHUP): removes the temporary files in hand,
// calls `report` when given, then ends the program by that same signal, its default action
// restored, so that whoever started the program sees how it ended.
void removeTemporaryFilesOnSignals(std::initializer_list<int> signalNumbers, SignalReport report = nullptr);

// A write past the file-size limit then fails as a short write (EFBIG) instead of killing the
// program, so the failure is reported and the temporary file removed.
void ignoreFileSizeSignal();

// Holds back SIGINT, SIGTERM, SIGHUP and SIGPIPE on the calling thread while it lives. Threads
// started meanwhile keep them held for good, so only the thread that started them takes such a
// signal, and never in the middle of what it does under one of these. A signal held back waits
// for the holder, so nothing under one may wait on a reader or a terminal.
class TerminationSignalsHeld {
public:
    TerminationSignalsHeld() noexcept;
    ~TerminationSignalsHeld();
    TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
    TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

} // namespace tamblewick
