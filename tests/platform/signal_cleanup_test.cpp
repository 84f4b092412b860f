/*
 * Raises real signals in child processes, so that the test program outlives them, and checks what
 * the cleanup does before the process ends. A child installs the handling with
 * removeTemporaryFilesOnFatalSignals, enters files through TemporaryFileName and raises the
 * signal; the parent then compares the reported text, the way the child ended and the files left
 * on disk. Further tests cover a signal that was ignored beforehand and signals raised while
 * TerminationSignalsHeld is alive.
 */
#include "platform/signal_cleanup.h"
#include "platform/temporary_files.h"

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;

// Runs while a signal is being handled, where allocating or formatting is not allowed, so the text
// is built in a local array digit by digit. There are always two digits: SIGTERM, 15, gives
// "signal 15" and SIGHUP, 1, gives "signal 01". The array has no closing zero, so its size is
// passed along.
void reportSignal(int signalNumber) noexcept
{
    const char text[] = {'s',
                         'i',
                         'g',
                         'n',
                         'a',
                         'l',
                         ' ',
                         static_cast<char>('0' + signalNumber / 10),
                         static_cast<char>('0' + signalNumber % 10)};
    test::reportToParent({text, sizeof text});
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
    const fs::path inHand = dir_.path() / ".in-hand.jpg.abc123";
    const fs::path withdrawn = dir_.path() / "committed.jpg";
    const fs::path relative = dir_.path() / ".relative.jpg.xyz789";
    test::ChildProcess child([&] {
        // No core file from the signals whose default leaves one (SIGQUIT, SIGXCPU).
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        removeTemporaryFilesOnFatalSignals(&reportSignal);
        // Each stream is a temporary that closes at the end of its statement, so the file is
        // complete on disk before the signal comes.
        std::ofstream(inHand) << "partial";
        std::ofstream(withdrawn) << "done";
        std::ofstream(relative) << "partial";
        const auto made = [] { return true; };
        // The entry must stay in a named variable: it has to be alive still when the signal is
        // raised. The callback creates nothing, as the files were written above.
        const auto entry = TemporaryFileName::enter(inHand.string(), made);
        auto done = TemporaryFileName::enter(withdrawn.string(), made);
        done.release();
        // Entered relative to the folder current then, removed even after a change of folder.
        if (::chdir(dir_.path().c_str()) != 0)
            return 2;
        // Only the bare name is entered, so a removal that looked it up from "/" would miss the
        // file and leave it behind.
        const auto relativeEntry = TemporaryFileName::enter(relative.filename().string(), made);
        if (::chdir("/") != 0)
            return 2;
        ::raise(signalNumber);
        return 3; // not reached when the signal ends the process
    });
    const std::string report = child.readReport();
    const test::ChildEnd& end = child.wait();

    // A child that returned 2 or 3 was not ended by a signal, and the checks below would mean
    // nothing.
    ASSERT_NE(end.signalNumber, 0) << end;
    EXPECT_TRUE(end.endedBy(signalNumber)) << end;
    EXPECT_EQ(report, std::string("signal ") + std::to_string(signalNumber / 10) + std::to_string(signalNumber % 10));
    EXPECT_FALSE(fs::exists(inHand));
    EXPECT_FALSE(fs::exists(relative));
    EXPECT_TRUE(fs::exists(withdrawn)) << "a file whose entry was withdrawn stays";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalCleanupTest,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}, SignalCase{"BrokenPipe", SIGPIPE},
                                           SignalCase{"Quit", SIGQUIT}, SignalCase{"Alarm", SIGALRM},
                                           SignalCase{"Poll", SIGPOLL}, SignalCase{"Profiling", SIGPROF},
                                           SignalCase{"VirtualAlarm", SIGVTALRM}, SignalCase{"CpuLimit", SIGXCPU},
                                           SignalCase{"User1", SIGUSR1}, SignalCase{"User2", SIGUSR2}),
                         [](const auto& row) { return std::string(row.param.name); });

// A signal the program was started with ignored (nohup's SIGHUP) stays ignored.
TEST(FatalSignalsTest, OneIgnoredAtTheStartStaysIgnored)
{
    test::ChildProcess child([] {
        ::signal(SIGHUP, SIG_IGN);
        // Comes after SIG_IGN, as in a program that inherits the ignored signal; a handler
        // installed regardless would end the child before it could return 7.
        removeTemporaryFilesOnFatalSignals();
        ::raise(SIGHUP);
        return 7;
    });
    const test::ChildEnd& end = child.wait(std::chrono::seconds(20));
    EXPECT_TRUE(end.exited && end.exitCode == 7) << end;
}

// While held, none of them is taken; once let go, the first ends the program.
TEST(FatalSignalsTest, EveryOneIsHeldOverPlacing)
{
    for (const int signalNumber : kCleanedUpSignals) {
        SCOPED_TRACE(signalNumber);
        test::ChildProcess child([signalNumber] {
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            removeTemporaryFilesOnFatalSignals(&reportSignal);
            {
                // The raised signal stays pending until this object goes at the closing brace, so
                // "held " is reported before the handler's text. For SIGTERM the report is "held
                // signal 15"; a signal taken at once would leave out "held ".
                const TerminationSignalsHeld held;
                ::raise(signalNumber);
                test::reportToParent("held ");
            }
            return 3;
        });
        const std::string report = child.readReport();
        const test::ChildEnd& end = child.wait(std::chrono::seconds(20));
        EXPECT_TRUE(end.endedBy(signalNumber)) << end;
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // test for the prefix.
        EXPECT_EQ(report.rfind("held signal ", 0), 0u) << report;
    }
}

} // namespace
} // namespace tamblewick
