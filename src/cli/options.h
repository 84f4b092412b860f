#pragma once
// The command line of tamblewick-cli:
//   tamblewick-cli [OPTION]... SOURCE TARGET
// Short options may be bundled as with cp (-rpv, -rj4); a value follows its letter or comes as
// the next argument. Long options take a value after "=" or as the next argument. "--" ends the
// options.

#include <span>
#include <stdexcept>
#include <string>

namespace tamblewick::cli {

inline constexpr int defaultQuality = 50; // the slider's position when the window opens
inline constexpr int maxJobs = 256;
// How long a file must hold still where its writer cannot be told otherwise (--watch).
inline constexpr int defaultSettleMilliseconds = 2000;

// What happens to a .jpg that exists when the run starts.
enum class Overwrite {
    Replace, // as the window does
    Never, // -n: it stays
    IfOlder, // -u: replaced only when its bitmap is newer
};

struct RunOptions {
    int quality = defaultQuality;
    int jobs = 1;
    bool keepGoing = false;
    bool recursive = false;
    bool preserveTimes = false;
    Overwrite overwrite = Overwrite::Replace;
    bool dryRun = false;
    bool verbose = false;
    bool keepDensity = false;
    // --watch: after the run, the source folder is watched and each finished bitmap converted;
    // every failure is then reported as with -k.
    bool watch = false;
    int settleMilliseconds = 0; // --settle-time; 0 until given, the default with --watch
    std::string sourceFolder; // unchanged, possibly empty
    std::string targetFolder;
};

enum class Action { Run, Help, Version };

struct CommandLine {
    Action action = Action::Run;
    RunOptions options;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `arguments` without the program's name. Raises UsageError with a one-line reason.
CommandLine parseCommandLine(std::span<const std::string> arguments, int defaultJobs);

} // namespace tamblewick::cli
