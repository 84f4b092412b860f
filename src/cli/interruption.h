#pragma once
// What tamblewick-cli does when it is told to stop by a signal: its temporary files go, the files
// written stay, a line on standard error says how many were written, and it ends by the signal.

namespace tamblewick::cli {

// `errIsTerminal`: a progress line may stand on standard error and is wiped first.
void endOnInterruption(bool errIsTerminal);

// The line written, without the wiping: "tamblewick-cli: stopped by SIGINT, 3 files written".
// Async-signal-safe; returns the length written into `buffer`.
unsigned interruptionLine(int signalNumber, long filesWritten, char* buffer, unsigned size) noexcept;

} // namespace tamblewick::cli
