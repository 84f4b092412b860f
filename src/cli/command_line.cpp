/*
 * Turns the program's arguments into an exit status. A wrong command line ends with the usage
 * text, help and version are printed at once, and a run first has its folders resolved against the
 * starting directory. The run then goes through one window and one batch loop, either once or
 * batch by batch under the watch. Each file put in place raises a process-wide counter that a
 * signal handler can read while the run goes on. A failing standard output travels as an
 * OutputFailure to the outermost function, which reports it in one place.
 */
#include "cli/command_line.h"

#include "cli/batch_loop.h"
#include "cli/console_window.h"
#include "cli/options.h"
#include "cli/shown_text.h"
#include "cli/standard_output.h"
#include "cli/watch_loop.h"
#include "conversion/run/conversion_engine.h"
#include "conversion/run/conversion_run.h"
#include "conversion/run/window_operations.h"
#include "errors/errors.h"

#include "platform/current_directory.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace tamblewick::cli {

namespace {

constexpr const char* usageLine = "Usage: tamblewick-cli [OPTION]... SOURCE TARGET\n";

constexpr const char* helpText =
    "Converts every Windows bitmap (*.bmp) in SOURCE into a baseline JPEG in TARGET.\n"
    "A relative SOURCE or TARGET is taken from the current directory.\n"
    "\n"
    "  -q, --quality N       JPEG quality from 1 to 99 (default 50)\n"
    "  -j, --jobs N          files converted at once, 1 to 256\n"
    "                        (default: the number of processors)\n"
    "  -k, --keep-going      convert every file that can be converted, report each failure\n"
    "  -r, --recursive       also the bitmaps of every subfolder, each into the same subfolder\n"
    "                        of TARGET, made as needed; links to folders are not followed\n"
    "  -p, --preserve-times  give each .jpg the access and modification times of its bitmap\n"
    "  -n, --no-clobber      leave every .jpg that exists when the run starts as it is\n"
    "  -u, --update          replace an existing .jpg only when its bitmap is newer\n"
    "      --dry-run         write nothing; list on standard output what would be written\n"
    "                        (\"NAME -> TARGET_FILE\") and what would be skipped (\"skip NAME\")\n"
    "  -v, --verbose         a line on standard output for each file written, and a summary\n"
    "      --keep-density    the JPEG keeps the bitmap's resolution in dots per inch\n"
    "      --watch           after the run, keep watching SOURCE (with -r its subfolders, also\n"
    "                        new ones) and convert each bitmap once its writer has finished\n"
    "                        with it, again when it is written again (not with -n); failures\n"
    "                        are reported as with -k; ends only by a signal, or when SOURCE or\n"
    "                        TARGET is gone; JPEG files of bitmaps removed from SOURCE stay\n"
    "      --settle-time S   with --watch: how long a file must hold still where no event or\n"
    "                        lease tells that it is finished (network mounts; default 2)\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "  --                    end of options: what follows are folders, even when they\n"
    "                        begin with -\n"
    "Short options may be bundled, as in -rpv or -rj4. -n and -u exclude each other, and\n"
    "--dry-run and --watch.\n"
    "\n"
    "Exit status: 0 when every file was converted or skipped; 1 when the run stopped at a check\n"
    "or an error, when standard output could not be written, or with --keep-going when any file\n"
    "failed; 2 for a wrong command line.\n"
    "Ended by SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGALRM, SIGPOLL, SIGPROF, SIGVTALRM,\n"
    "SIGXCPU, SIGUSR1 or SIGUSR2, it removes its temporary files, says how many files were\n"
    "written, and ends by that signal; the files written stay.\n";

// At namespace scope because a signal handler has no way to be handed an object of the run.
std::atomic<long> filesWritten{0};

// An atomic built on a lock could deadlock: the handler may interrupt the very thread that holds
// the lock.
static_assert(std::atomic<long>::is_always_lock_free, "read from a signal handler");

int convert(const RunOptions& options, const std::string& shownTarget, const Console& console)
{
    const auto started = std::chrono::steady_clock::now();
    auto progress = console.errIsTerminal ? std::make_unique<ProgressLine>(console.err, console.columns) : nullptr;
    ConsoleWindow window(options.sourceFolder, options.targetFolder, options.quality, console.err, std::move(progress),
                         console.outIsTerminal, console.errIsTerminal);

    // The counter outlives a run, so a second run in the same process would otherwise start from
    // the first one's total. Under --watch it is not reset between batches and counts across them.
    filesWritten.store(0);
    BatchLoop loop(options, shownTarget, window, console.out);
    std::vector<std::string> written; // by the watch's batch in hand
    // The callback holds `written` by reference, so files may be placed only while this function
    // is active. Without --watch the names are not collected, as nothing would empty the list.
    loop.onCommitted([&options, &written](const std::string& name) {
        filesWritten.fetch_add(1);
        if (options.watch)
            written.push_back(name);
    });
    if (options.watch) {
        return watchAndConvert(options, window, [&](const std::vector<std::string>& names) {
            // The previous batch moved its names out, which leaves the vector valid but with
            // unspecified content; clearing makes it empty again.
            written.clear();
            // The one place where the watch hands the run its files.
            const RunEnd end = runConversion(window, loop, [&names](WindowOperations& list) {
                // The window serves every batch, so names left from the last one would be
                // converted again.
                list.clearFileList();
                for (const std::string& name : names)
                    list.addToFileList(name);
            });
            return BatchOutcome{end, std::move(written)};
        });
    }

    int status = exitFinished;
    try {
        const RunEnd end = options.recursive
            ? runConversion(window, loop, [&loop](WindowOperations& w) { loop.listTree(w); })
            : runConversion(window, loop);
        // A run can return normally although files failed: with --keep-going, ten files of which
        // one fails still give status 1. A dry run also catches its files' errors itself, so they
        // show up here through the count.
        if (end == RunEnd::Reported || loop.failures() > 0)
            status = exitFailed;
    } catch (const OutputFailure&) {
        // Has to stand before the catch-all, which would report the failure here as well and go on
        // to the summary, on the same broken output.
        throw; // the run's output, not a file, failed; reported once by the caller
    } catch (...) {
        const std::string text = errorBoxText(errorMessage(std::current_exception()));
        // A thread the system refuses belongs to the run, not to a file: no name then.
        window.writeLine(loop.stoppedAt().empty() ? "tamblewick-cli: " + text
                                                  : "tamblewick-cli: " + loop.stoppedAt() + ": " + text);
        status = exitFailed;
    }
    // Also written after a failed run, provided it got as far as the files. It stands outside the
    // try block, so an OutputFailure raised here goes straight to the caller.
    if (options.verbose && !options.dryRun && loop.reachedTheFiles())
        window.writeLineTo(console.out, loop.summary(std::chrono::steady_clock::now() - started));
    return status;
}

} // namespace

int runCommandLine(std::span<const std::string> arguments, const Console& console, int processors)
{
    CommandLine commandLine;
    try {
        commandLine = parseCommandLine(arguments, processors);
    } catch (const UsageError& error) {
        console.err << "tamblewick-cli: " << shownText(error.what(), console.errIsTerminal) << '\n'
                    << usageLine << "Try 'tamblewick-cli --help' for more.\n";
        return exitUsage;
    }

    // Help and version are inside the block too, so that output which cannot be written ends them
    // with status 1.
    try {
        switch (commandLine.action) {
        case Action::Help: writeChecked(console.out, std::string(usageLine) + helpText); return exitFinished;
        case Action::Version: writeChecked(console.out, "Tamblewick 1.0\n"); return exitFinished;
        case Action::Run: break;
        }
        // Taken before the run starts, because the run reads the listed names relative to the
        // source folder as current directory; a relative target would then be looked for in there.
        const std::string startingDirectory = currentDirectory();
        RunOptions& run = commandLine.options;
        // Copied before the target is resolved, for the lines that name outputs: with target "out"
        // given in /work, the file /work/out/a.jpg is shown as out/a.jpg.
        const std::string shownTarget = run.targetFolder;
        run.sourceFolder = folderFromStartingDirectory(run.sourceFolder, startingDirectory);
        run.targetFolder = folderFromStartingDirectory(run.targetFolder, startingDirectory);
        return convert(run, shownTarget, console);
    } catch (const OutputFailure& failure) {
        console.err << "tamblewick-cli: " << failure.what() << '\n';
        console.err.flush();
        return exitFailed;
    }
}

std::string folderFromStartingDirectory(const std::string& folder, const std::string& startingDirectory)
{
    // An empty folder has to stay empty, or "" would turn into "/work/" and pass for a real one.
    // With an unknown starting directory, "out" would become "/out", a folder of the root.
    if (folder.empty() || folder.front() == '/' || startingDirectory.empty())
        return folder;
    return startingDirectory + "/" + folder;
}

long filesWrittenSoFar() noexcept
{
    // Keeps the last run's total after that run has ended, until the next one sets it to zero.
    return filesWritten.load();
}

} // namespace tamblewick::cli
