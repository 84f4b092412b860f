#pragma once
// tamblewick-cli's work from its arguments to its exit status, apart from the process itself, so
// that it can run inside a test.

#include <cstddef>
#include <ostream>
#include <span>
#include <string>

namespace tamblewick::cli {

inline constexpr int exitFinished = 0;
inline constexpr int exitFailed = 1; // the run stopped at one of its checks, or a file failed
inline constexpr int exitUsage = 2;

struct Console {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false; // draw the progress line on `err`
    std::size_t columns = 80;
    bool outIsTerminal = false; // names on `out` are quoted for a terminal, not kept to one line
};

// `arguments` without the program's name; `processors` is the default number of jobs.
int runCommandLine(std::span<const std::string> arguments, const Console& console, int processors);

// A folder given on the command line, as the run is to see it: a text that is not empty and does
// not begin with "/" is taken from `startingDirectory` (that, "/" and the text, nothing else
// changed); anything else stays as it is.
std::string folderFromStartingDirectory(const std::string& folder, const std::string& startingDirectory);

// The files written so far by the run in progress. Async-signal-safe to read.
long filesWrittenSoFar() noexcept;

} // namespace tamblewick::cli
