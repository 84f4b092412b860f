#pragma once
// Runs tamblewick-cli as its own process with exact argument bytes, in a chosen folder, and
// collects what it wrote and how it ended.

#include "support/child_process.h"

#include <chrono>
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
    int exitStatus = -1; // -1 when it did not exit normally; `end` says how it ended
    std::string out;
    std::string err;
    ChildEnd end;
};

struct ProgramSetting {
    std::filesystem::path workingDirectory;
    std::filesystem::path outputFolder; // where its standard output and error are kept
    std::optional<rlim_t> fileSizeLimit; // makes every write past it fail, like a full disk
    bool unprivileged = false; // started by root, runs as nobody, so permissions count
};

inline std::string readWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                                const ProgramSetting& setting)
{
    const std::filesystem::path outPath = setting.outputFolder / "stdout.txt";
    const std::filesystem::path errPath = setting.outputFolder / "stderr.txt";
    ChildProcess child(program, arguments,
                       {.out = Stream::file(outPath),
                        .err = Stream::file(errPath),
                        .nobody = setting.unprivileged,
                        .limits = {.fileSizeBytes = setting.fileSizeLimit},
                        .workingDirectory = setting.workingDirectory});
    ProgramResult result;
    result.end = child.wait();
    if (result.end.exited && result.end.notStarted.empty())
        result.exitStatus = result.end.exitCode;
    result.out = readWhole(outPath);
    result.err = readWhole(errPath);
    return result;
}

// Starts the program as a shell starts it (signals at their defaults, none held), standard output
// on `outDescriptor` (closed when it is -1), standard error into `errPath`, standard input from
// /dev/null, under `fileSizeLimit` when there is one (as `ulimit -f` sets it).
inline ChildProcess startProgram(const std::vector<std::string>& arguments,
                                 const std::filesystem::path& workingDirectory, int outDescriptor,
                                 const std::filesystem::path& errPath, std::optional<rlim_t> fileSizeLimit = {})
{
    return ChildProcess(TAMBLEWICK_CLI, arguments,
                        {.in = Stream::nowhere(),
                         .out = outDescriptor < 0 ? Stream::closed() : Stream::descriptor(outDescriptor),
                         .err = Stream::file(errPath),
                         .limits = {.fileSizeBytes = fileSizeLimit, .fileSizeSignalAtDefault = true},
                         .workingDirectory = workingDirectory});
}

// The wait status of `child` once it has ended, or nothing when it has not ended within `limit`:
// it is then killed, so that a test that would hang fails instead.
inline std::optional<int> waitWithin(ChildProcess& child, std::chrono::milliseconds limit)
{
    const ChildEnd& end = child.wait(limit);
    if (end.killedAtLimit)
        return std::nullopt;
    return end.waitStatus;
}

} // namespace tamblewick::test
