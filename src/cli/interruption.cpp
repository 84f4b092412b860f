/*
 * Prepares the one-line report that a stopping signal leaves on standard error. endOnInterruption
 * records whether a progress line may need wiping and passes report on as the callback for fatal
 * signals. report has interruptionLine compose the text in a stack buffer and sends it with plain
 * write calls, so neither allocates nor touches a stream.
 */
#include "cli/interruption.h"

#include "cli/command_line.h"
#include "platform/signal_cleanup.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace tamblewick::cli {

namespace {

std::atomic<bool> wipeProgressLine{false};

const char* signalName(int signalNumber) noexcept
{
    switch (signalNumber) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    case SIGQUIT: return "SIGQUIT";
    case SIGALRM: return "SIGALRM";
    case SIGPOLL: return "SIGPOLL";
    case SIGPROF: return "SIGPROF";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGXCPU: return "SIGXCPU";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    default: return "a signal";
    }
}

void report(int signalNumber) noexcept
{
    // The longest text needs 76 bytes: 4 to wipe the line, 27 up to the name, 9 for SIGVTALRM, 2
    // for the comma and blank, 19 digits and 15 at the end.
    char line[128];
    unsigned length = 0;
    if (wipeProgressLine.load()) {
        for (const char c : {'\r', '\033', '[', 'K'})
            line[length++] = c;
    }
    length += interruptionLine(signalNumber, filesWrittenSoFar(), line + length, sizeof line - length);
    const char* next = line;
    while (length > 0) {
        const ssize_t written = ::write(STDERR_FILENO, next, length);
        if (written <= 0)
            return;
        next += written;
        length -= static_cast<unsigned>(written);
    }
}

} // namespace

unsigned interruptionLine(int signalNumber, long filesWritten, char* buffer, unsigned size) noexcept
{
    unsigned length = 0;
    const auto append = [&](const char* text) {
        for (; *text != '\0' && length + 1 < size; ++text)
            buffer[length++] = *text;
    };
    append("tamblewick-cli: stopped by ");
    append(signalName(signalNumber));
    append(", ");
    char digits[24];
    int count = 0;
    unsigned long value = filesWritten < 0 ? 0UL : static_cast<unsigned long>(filesWritten);
    // Digits come out lowest first, 305 as 5, 0, 3, and are copied back from the end; the do loop
    // gives 0 its one digit.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0 && length + 1 < size)
        buffer[length++] = digits[--count];
    append(filesWritten == 1 ? " file written\n" : " files written\n");
    return length;
}

void endOnInterruption(bool errIsTerminal)
{
    // Stored before the callback is registered, so that a signal arriving right afterwards already
    // finds it set.
    wipeProgressLine.store(errIsTerminal);
    // A reader of standard output that goes away (| head) ends the run as SIGTERM would.
    removeTemporaryFilesOnFatalSignals(&report);
    ignoreFileSizeSignal();
}

} // namespace tamblewick::cli
