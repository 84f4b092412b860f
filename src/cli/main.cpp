// tamblewick-cli: the conversion run without a window.

#include "cli/command_line.h"
#include "cli/interruption.h"
#include "cli/progress_line.h"
#include "cli/standard_output.h"
#include "platform/open_file_limit.h"
#include "platform/processor_count.h"

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    tamblewick::cli::keepStandardDescriptorsTaken();
    // Each job keeps files open; the usual soft limit would cut a run with many jobs short.
    tamblewick::raiseOpenFileLimit();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const bool errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    tamblewick::cli::endOnInterruption(errIsTerminal);
    const tamblewick::cli::Console console{std::cout, std::cerr, errIsTerminal,
                                           errIsTerminal ? tamblewick::cli::terminalColumns(STDERR_FILENO) : 80,
                                           ::isatty(STDOUT_FILENO) == 1};
    const int exitCode = tamblewick::cli::runCommandLine(arguments, console, tamblewick::usableProcessors());
    // A failed write leaves the stream bad, and runCommandLine has said so already.
    const bool reported = std::cout.bad();
    if (!tamblewick::cli::closeStandardOutput(std::cerr, reported) && !reported)
        return tamblewick::cli::exitFailed;
    return exitCode;
}
