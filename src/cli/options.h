#pragma once
// The command line of tamblewick-cli:
//   tamblewick-cli [-q|--quality N] [-j|--jobs N] [-k|--keep-going] SOURCE TARGET
// plus --help and --version. "--" ends the options.

#include <span>
#include <stdexcept>
#include <string>

namespace tamblewick::cli {

inline constexpr int defaultQuality = 50; // the slider's position when the window opens

struct RunOptions {
    int quality = defaultQuality;
    int jobs = 1;
    bool keepGoing = false;
    std::string sourceFolder; // unchanged, possibly empty
    std::string targetFolder;
};

enum class Action { run, help, version };

struct CommandLine {
    Action action = Action::run;
    RunOptions options;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `arguments` without the program's name. Raises UsageError with a one-line reason.
CommandLine parseCommandLine(std::span<const std::string> arguments, int defaultJobs);

} // namespace tamblewick::cli
