#include "cli/command_line.h"

#include "cli/console_window.h"
#include "cli/options.h"
#include "conversion/run/conversion_engine.h"
#include "conversion/run/conversion_run.h"
#include "errors/errors.h"

#include "platform/current_directory.h"

#include <atomic>
#include <exception>
#include <memory>

namespace tamblewick::cli {

namespace {

constexpr const char* usageLine =
    "Usage: tamblewick-cli [-q|--quality N] [-j|--jobs N] [-k|--keep-going] SOURCE TARGET\n";

constexpr const char* helpText =
    "Converts every Windows bitmap (*.bmp) in SOURCE into a baseline JPEG in TARGET.\n"
    "A relative SOURCE or TARGET is taken from the current directory.\n"
    "\n"
    "  -q, --quality N    JPEG quality from 1 to 99 (default 50)\n"
    "  -j, --jobs N       files converted at once (default: the number of processors)\n"
    "  -k, --keep-going   convert every file that can be converted, report each failure\n"
    "      --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "  --                 end of options: what follows are folders, even when they begin with -\n"
    "\n"
    "Exit status: 0 when every file was converted; 1 when the run stopped at a check or an\n"
    "error, or with --keep-going when any file failed; 2 for a wrong command line.\n"
    "Ended by SIGINT, SIGTERM or SIGHUP, it removes its temporary files, says how many files\n"
    "were written, and ends by that signal; the files written stay.\n";

std::atomic<long> filesWritten{0};

static_assert(std::atomic<long>::is_always_lock_free, "read from a signal handler");

int convert(const RunOptions& options, const Console& console)
{
    auto progress = console.errIsTerminal ? std::make_unique<ProgressLine>(console.err, console.columns) : nullptr;
    ConsoleWindow window(options.sourceFolder, options.targetFolder, options.quality, console.err, std::move(progress));

    int failures = 0;
    filesWritten.store(0);
    ConversionEngine::Options loopOptions;
    loopOptions.jobs = options.jobs;
    loopOptions.keepPicture = false; // nothing shows it here
    loopOptions.committed = [](const std::string&) { filesWritten.fetch_add(1); };
    if (options.keepGoing) {
        loopOptions.keepGoing = [&](const std::string& name, const std::exception_ptr& error) {
            ++failures;
            window.writeLine(name + ": " + errorBoxText(errorMessage(error)));
        };
    }
    ConversionEngine loop(std::move(loopOptions));

    try {
        const RunEnd end = runConversion(window, loop);
        if (end == RunEnd::reported || failures > 0)
            return exitFailed;
        return exitFinished;
    } catch (...) {
        window.writeLine(errorBoxText(errorMessage(std::current_exception())));
        return exitFailed;
    }
}

} // namespace

int runCommandLine(std::span<const std::string> arguments, const Console& console, int processors)
{
    CommandLine commandLine;
    try {
        commandLine = parseCommandLine(arguments, processors);
    } catch (const UsageError& error) {
        console.err << "tamblewick-cli: " << error.what() << '\n'
                    << usageLine << "Try 'tamblewick-cli --help' for more.\n";
        return exitUsage;
    }

    switch (commandLine.action) {
    case Action::help:
        console.out << usageLine << helpText;
        return exitFinished;
    case Action::version:
        console.out << "Tamblewick 1.0\n";
        return exitFinished;
    case Action::run:
        break;
    }
    const std::string startingDirectory = currentDirectory();
    RunOptions& run = commandLine.options;
    run.sourceFolder = folderFromStartingDirectory(run.sourceFolder, startingDirectory);
    run.targetFolder = folderFromStartingDirectory(run.targetFolder, startingDirectory);
    return convert(run, console);
}

std::string folderFromStartingDirectory(const std::string& folder, const std::string& startingDirectory)
{
    if (folder.empty() || folder.front() == '/' || startingDirectory.empty())
        return folder;
    return startingDirectory + "/" + folder;
}

long filesWrittenSoFar() noexcept
{
    return filesWritten.load();
}

} // namespace tamblewick::cli
