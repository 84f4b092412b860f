#pragma once
// Runs tamblewick-cli as its own process with exact argument bytes, in a chosen folder, and
// collects what it wrote and how it ended.

#include "support/unprivileged.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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

inline ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                                const ProgramSetting& setting)
{
    const std::string outPath = (setting.outputFolder / "stdout.txt").string();
    const std::string errPath = (setting.outputFolder / "stderr.txt").string();
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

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

} // namespace tamblewick::test
