#include "platform/signal_cleanup.h"
#include "platform/temporary_files.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;

int reportChannel = -1;

void reportSignal(int signalNumber) noexcept
{
    const char text[] = {'s', 'i', 'g', 'n', 'a', 'l', ' ', static_cast<char>('0' + signalNumber / 10),
                         static_cast<char>('0' + signalNumber % 10)};
    if (::write(reportChannel, text, sizeof text) < 0)
        return;
}

struct SignalCase {
    const char* name;
    int signalNumber;
};

class SignalCleanupTest : public ::testing::TestWithParam<SignalCase> {
protected:
    test::TempDir dir_;
};

TEST_P(SignalCleanupTest, RemovesTheFilesInHandReportsAndEndsByTheSameSignal)
{
    const int signalNumber = GetParam().signalNumber;
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const fs::path inHand = dir_.path() / ".in-hand.jpg.abc123";
    const fs::path withdrawn = dir_.path() / "committed.jpg";
    const fs::path relative = dir_.path() / ".relative.jpg.xyz789";
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        reportChannel = channel[1];
        removeTemporaryFilesOnSignals({SIGINT, SIGTERM, SIGHUP}, &reportSignal);
        std::ofstream(inHand) << "partial";
        std::ofstream(withdrawn) << "done";
        std::ofstream(relative) << "partial";
        const auto made = [] { return true; };
        const auto entry = TemporaryFileName::enter(inHand.string(), made);
        auto done = TemporaryFileName::enter(withdrawn.string(), made);
        done.release();
        // Entered relative to the folder current then, removed even after a change of folder.
        if (::chdir(dir_.path().c_str()) != 0)
            ::_exit(2);
        const auto relativeEntry = TemporaryFileName::enter(relative.filename().string(), made);
        if (::chdir("/") != 0)
            ::_exit(2);
        ::raise(signalNumber);
        ::_exit(3); // not reached when the signal ends the process
    }
    ::close(channel[1]);
    std::string report;
    char chunk[64];
    ssize_t got = 0;
    while ((got = ::read(channel[0], chunk, sizeof chunk)) > 0)
        report.append(chunk, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    EXPECT_EQ(report, std::string("signal ") + std::to_string(signalNumber / 10) + std::to_string(signalNumber % 10));
    EXPECT_FALSE(fs::exists(inHand));
    EXPECT_FALSE(fs::exists(relative));
    EXPECT_TRUE(fs::exists(withdrawn)) << "a file whose entry was withdrawn stays";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalCleanupTest,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace tamblewick
