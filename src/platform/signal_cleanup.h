#pragma once
// Ending by a signal without leaving temporary files behind.

#include <initializer_list>
#include <signal.h>

namespace tamblewick {

// Called in the signal handler after the files are removed; must be async-signal-safe.
using SignalReport = void (*)(int signalNumber) noexcept;

// The fatal signals after which the program removes its temporary files before it ends by them:
// those that the core utilities clean up after, and the two left to users. SIGXFSZ is not one:
// it is ignored, so that a file-size limit is a failed write. SIGKILL cannot be caught.
inline constexpr int kCleanedUpSignals[] = {SIGHUP,  SIGINT,  SIGPIPE,   SIGTERM, SIGQUIT, SIGALRM,
                                            SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGUSR1, SIGUSR2};

// removeTemporaryFilesOnSignals for every one of kCleanedUpSignals that the program was not
// started with ignored (as `nohup` ignores SIGHUP, and a shell SIGINT and SIGQUIT for a job in the
// background): what the starter chose to ignore stays ignored.
void removeTemporaryFilesOnFatalSignals(SignalReport report = nullptr);

// On each of `signalNumbers` (such as SIGINT, SIGTERM, SIGHUP): removes the temporary files in hand,
// calls `report` when given, then ends the program by that same signal, its default action
// restored, so that whoever started the program sees how it ended.
void removeTemporaryFilesOnSignals(std::initializer_list<int> signalNumbers, SignalReport report = nullptr);

// A write past the file-size limit then fails as a short write (EFBIG) instead of killing the
// program, so the failure is reported and the temporary file removed.
void ignoreFileSizeSignal();

// Holds back every one of kCleanedUpSignals on the calling thread while it lives. Threads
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
