#pragma once
// The set-ups the CLI's tests of the program as its own process share: a source folder "in" and a
// target folder "out" in a fresh folder, and a folder for what the program writes; or a fresh
// folder that the program reaches whoever it runs as.

#include "run_program.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tamblewick::test {

class CliFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string(TAMBLEWICK_CLI).empty())
            GTEST_SKIP() << "tamblewick-cli is not built in this configuration";
        std::filesystem::create_directories(in());
        std::filesystem::create_directories(out());
    }

    std::filesystem::path in() const { return temp.path() / "in"; }
    std::filesystem::path out() const { return temp.path() / "out"; }
    std::filesystem::path errPath() const { return logs.path() / "stderr.txt"; }
    // Run in the fresh folder, so that "in" and "out" may be given as they are.
    ProgramSetting setting() const { return {temp.path(), logs.path(), std::nullopt, false}; }

    // Small bitmaps stem0.bmp, stem1.bmp... in "in"; their names.
    std::vector<std::string> writeBitmaps(int count, const std::string& stem = "p") const
    {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            names.push_back(stem + std::to_string(i) + ".bmp");
            writeSmallBitmap(in() / names.back(), static_cast<std::uint32_t>(i + 1));
        }
        return names;
    }

    TempDir temp;
    TempDir logs;
};

// As root the program runs as nobody, so that permissions and owners count; the fresh folder
// `root` lies where nobody can reach it, and the runs start there.
class CliReachableFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string(TAMBLEWICK_CLI).empty())
            GTEST_SKIP() << "tamblewick-cli is not built in this configuration";
        if (!place.dir())
            GTEST_SKIP() << place.whyNot();
        root = std::filesystem::canonical(place.dir()->path());
    }

    ProgramResult run(const std::vector<std::string>& arguments) const
    {
        return runProgram(TAMBLEWICK_CLI, arguments, {root, logs.path(), std::nullopt, true});
    }

    const ReachableTempDir place;
    const TempDir logs;
    std::filesystem::path root;
};

} // namespace tamblewick::test
