#pragma once
// Runs tamblewick-cli as its own process with exact argument bytes, in a chosen folder, and
// collects what it wrote and how it ended.

#include "support/unprivileged.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

// The program under test; empty in a build that does not make it.
#ifndef TAMBLEWICK_CLI
#define TAMBLEWICK_CLI ""
#endif

namespace tamblewick::test {

struct ProgramResult {
    int exitStatus = -1; // -1 when it did not exit normally
    std::string out;
    std::string err;
};

struct ProgramSetting {
    std::filesystem::path workingDirectory;
    std::filesystem::path outputFolder;        // where its standard output and error are kept
    std::optional<rlim_t> fileSizeLimit;       // makes every write past it fail, like a full disk
    bool unprivileged = false;                 // started by root, runs as nobody, so permissions count
};

inline std::string readWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// execv's argument vector over `words`, which must outlive it.
inline std::vector<char*> argumentVector(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

inline ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                                const ProgramSetting& setting)
{
    const std::string outPath = (setting.outputFolder / "stdout.txt").string();
    const std::string errPath = (setting.outputFolder / "stderr.txt").string();
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = argumentVector(words);

    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0
            || ::chdir(setting.workingDirectory.c_str()) != 0)
            ::_exit(126);
        if (setting.fileSizeLimit) {
            // A write past the limit then fails with an error instead of ending the process.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{*setting.fileSizeLimit, *setting.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (setting.unprivileged && !dropSuperuserRights())
            ::_exit(125);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ProgramResult result;
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    result.out = readWhole(outPath);
    result.err = readWhole(errPath);
    return result;
}

// Starts the program as a shell starts it (signals at their defaults, none held), standard output
// on `outDescriptor` (closed when it is -1), standard error into `errPath`, standard input from
// /dev/null, under `fileSizeLimit` when there is one (as `ulimit -f` sets it). Returns its id.
inline pid_t startProgram(const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory,
                          int outDescriptor, const std::filesystem::path& errPath,
                          std::optional<rlim_t> fileSizeLimit = {})
{
    std::vector<std::string> words{TAMBLEWICK_CLI};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = argumentVector(words);
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_RDONLY);
        if (err < 0 || null < 0 || ::dup2(err, STDERR_FILENO) < 0 || ::dup2(null, STDIN_FILENO) < 0
            || ::chdir(workingDirectory.c_str()) != 0)
            ::_exit(126);
        if (outDescriptor < 0 ? ::close(STDOUT_FILENO) != 0 : ::dup2(outDescriptor, STDOUT_FILENO) < 0)
            ::_exit(126);
        for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
            ::signal(signalNumber, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (fileSizeLimit) {
            const rlimit limit{*fileSizeLimit, *fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execv(words[0].c_str(), argv.data());
        ::_exit(127);
    }
    return child;
}

// The wait status of `child` once it has ended, or nothing when it has not ended within `limit`:
// it is then killed, so that a test that would hang fails instead.
inline std::optional<int> waitWithin(pid_t child, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status;
}

} // namespace tamblewick::test
