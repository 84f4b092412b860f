// Names that could confuse whoever reads tamblewick-cli's lines, and entries -n must leave alone.

#include "cli/shown_text.h"
#include "cli_folders.h"
#include "run_program.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Checks that a file name cannot disturb the lines that show it. A table first puts names through
// the two escaping functions directly; the fixture's tests then write bitmaps under such names,
// run the program on them and look at what arrived: backslash escapes on a pipe, $'...' quoting on
// a terminal. Where output files are checked, they are looked up under their raw bytes, since
// escaping belongs to the display and not to the name on disk. The last test turns to -n and a
// target name held by a dangling link.
TEST(ShownText, KeepsEveryNameOnOneLineAndNoControlCharacterRaw)
{
    struct Row {
        const char* name;
        const char* forTerminal;
        // A backslash is doubled here, so a name that holds the four characters \033 cannot be
        // taken for an escaped control; forTerminal leaves it single.
        const char* forLines;
    };
    for (const Row& row : {
             // Expected escapes are octal: 0x1B becomes \033 and 0x7F becomes \177. Some literals
             // are split because a hex escape takes in every hex digit that follows, so \x9b
             // directly before 2J would read as \x9b2.
             Row{"plain name.bmp", "plain name.bmp", "plain name.bmp"},
             Row{"a\nb.bmp", "a$'\\n'b.bmp", "a\\nb.bmp"},
             Row{"red\x1b[31m.bmp", "red$'\\033'[31m.bmp", "red\\033[31m.bmp"},
             Row{"\t\r\x7f"
                 "end",
                 "$'\\t\\r\\177'end", "\\t\\r\\177end"},
             Row{"back\\slash", "back\\slash", "back\\\\slash"},
             Row{"csi\xc2\x9b"
                 "2J",
                 "csi$'\\302\\233'2J", "csi\\302\\2332J"},
             Row{"lone\x9b"
                 "2J",
                 "lone$'\\233'2J", "lone\\2332J"},
             Row{"next\xc2\x85line\x80\x9f", "next$'\\302\\205'line$'\\200\\237'", "next\\302\\205line\\200\\237"},
             Row{"caf\xc3\xa9 \xff.bmp", "caf\xc3\xa9 \xff.bmp", "caf\xc3\xa9 \xff.bmp"},
             // Characters whose last byte lies in 0x80 to 0x9F are not controls; a cut or overlong
             // one leaves its byte alone.
             Row{"\xc2\xa0\xe2\x80\x9b\xf0\x9f\x98\x80", "\xc2\xa0\xe2\x80\x9b\xf0\x9f\x98\x80",
                 "\xc2\xa0\xe2\x80\x9b\xf0\x9f\x98\x80"},
             Row{"cut\xe2\x80"
                 "x\xc0\x9b",
                 "cut\xe2$'\\200'x\xc0$'\\233'", "cut\xe2\\200x\xc0\\233"},
             Row{"\xed\xa0\x80", "\xed\xa0$'\\200'", "\xed\xa0\\200"},
         }) {
        // In the cut row, 0xE2 0x80 lacks its third byte, so 0x80 counts as a lone control and
        // comes out as \200, while 0xE2 lies outside 0x80 to 0x9F and stays raw.
        EXPECT_EQ(cli::forTerminal(row.name), row.forTerminal) << row.name;
        EXPECT_EQ(cli::forLines(row.name), row.forLines) << row.name;
    }
}

class CliNamesTest : public test::CliFoldersTest {
protected:
    // One bitmap whose name holds a line break and a colour command, and one that is not valid
    // under a name with a line break, so that both -v and an error line name them.
    void writeConfusingNames() const
    {
        test::writeSmallBitmap(in() / goodName);
        // The text does not begin with a bitmap's BM signature, so this file fails while the other
        // converts.
        std::ofstream(in() / badName) << "not a bitmap, though long enough for one";
    }

    static constexpr const char* goodName = "a\nb\x1b[31mred.bmp";
    static constexpr const char* badName = "bad\nname.bmp";
};

TEST_F(CliNamesTest, ToAPipeEachNameStaysOnItsLine)
{
    writeConfusingNames();
    // -k carries the run past the bad bitmap, so the good one is converted whichever is listed
    // first; the exit status is still 1.
    const auto run = test::runProgram(TAMBLEWICK_CLI, {"-v", "-k", "-j", "1", "in", "out"}, setting());

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_THAT(run.out, HasSubstr("a\\nb\\033[31mred.bmp -> out/a\\nb\\033[31mred.jpg\n"));
    EXPECT_EQ(run.err, "tamblewick-cli: bad\\nname.bmp: Bitmap image is not valid.\n");
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    // A name's own line break let through raw would push this count above two.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << "one line for the file, one for the summary";
    EXPECT_TRUE(test::looksLikeJpeg(out() / "a\nb\x1b[31mred.jpg"));

    const auto dryRun = test::runProgram(TAMBLEWICK_CLI, {"--dry-run", "-k", "in", "out"}, setting());
    EXPECT_THAT(dryRun.out, HasSubstr("a\\nb\\033[31mred.bmp -> out/a\\nb\\033[31mred.jpg\n"));
    EXPECT_EQ(dryRun.out.find('\x1b'), std::string::npos);
}

// What a terminal receives: standard output and error both on the pseudo-terminal's other side.
std::string runOnTerminal(const std::vector<std::string>& arguments, const fs::path& workingDirectory, int& status)
{
    // The output is read before the wait, because a program whose terminal output nobody drains
    // can block on a full buffer and not end. The status handed back is the raw wait status, so
    // callers test WIFEXITED before they take the exit code from it.
    test::ChildProcess child(TAMBLEWICK_CLI, arguments, {.terminalColumns = 200, .workingDirectory = workingDirectory});
    std::string seen = child.readOutput(60s);
    status = child.wait(10s).waitStatus; // the terminal's end comes as the program ends
    return seen;
}

TEST_F(CliNamesTest, ToATerminalControlCharactersAreQuotedAsTheShellWritesThem)
{
    writeConfusingNames();
    int status = 0;
    const std::string seen = runOnTerminal({"-v", "-k", "-j", "1", "in", "out"}, temp.path(), status);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The terminal layer turns the \n the program writes into \r\n, hence the line ends here and
    // the a\r\nb looked for below.
    EXPECT_THAT(seen, HasSubstr("a$'\\n'b$'\\033'[31mred.bmp -> out/a$'\\n'b$'\\033'[31mred.jpg\r\n"));
    EXPECT_THAT(seen, HasSubstr("tamblewick-cli: bad$'\\n'name.bmp: Bitmap image is not valid.\r\n"));
    EXPECT_EQ(seen.find('\x1b'), std::string::npos) << "a control sequence reached the terminal";
    EXPECT_THAT(seen, Not(HasSubstr("a\r\nb"))) << "a name broken over two lines";
}

// A C1 control as a character and as a lone byte: what a terminal in either mode takes as CSI.
constexpr const char* csiCharacterName = "csi\xc2\x9b"
                                         "2J.bmp";
// Not valid UTF-8, so it shows as the single escape \233, where the character above shows as
// \302\233.
constexpr const char* csiByteName = "lone\x9b"
                                    "2J.bmp";

TEST_F(CliNamesTest, C1ControlsReachAPipeOnlyAsEscapes)
{
    test::writeSmallBitmap(in() / csiCharacterName);
    test::writeSmallBitmap(in() / csiByteName, 2);
    const auto run = test::runProgram(TAMBLEWICK_CLI, {"-v", "-j", "1", "in", "out"}, setting());
    const auto dryRun = test::runProgram(TAMBLEWICK_CLI, {"--dry-run", "in", "out"}, setting());

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    for (const auto& out : {run.out, dryRun.out}) {
        EXPECT_THAT(out, HasSubstr("csi\\302\\2332J.bmp -> out/csi\\302\\2332J.jpg\n"));
        EXPECT_THAT(out, HasSubstr("lone\\2332J.bmp -> out/lone\\2332J.jpg\n"));
        // One search covers both names, as the two-byte character ends in 0x9B too.
        EXPECT_EQ(out.find('\x9b'), std::string::npos) << "a C1 control reached the pipe raw";
    }
    EXPECT_TRUE(test::looksLikeJpeg(out()
                                    / "csi\xc2\x9b"
                                      "2J.jpg"));
    EXPECT_TRUE(test::looksLikeJpeg(out()
                                    / "lone\x9b"
                                      "2J.jpg"));
}

TEST_F(CliNamesTest, C1ControlsReachATerminalOnlyQuoted)
{
    test::writeSmallBitmap(in() / csiCharacterName);
    test::writeSmallBitmap(in() / csiByteName, 2);
    // The progress line draws the first name it is given, so each name gets a run of its own.
    fs::create_directory(temp.path() / "in2");
    // Moving the file also takes it out of the first run's source folder.
    fs::rename(in() / csiByteName, temp.path() / "in2" / csiByteName);
    int status = 0;
    const std::string first = runOnTerminal({"-v", "in", "out"}, temp.path(), status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << first;
    const std::string second = runOnTerminal({"-v", "in2", "out"}, temp.path(), status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << second;

    EXPECT_THAT(first, HasSubstr("csi$'\\302\\233'2J.bmp -> out/csi$'\\302\\233'2J.jpg\r\n"));
    EXPECT_THAT(second, HasSubstr("lone$'\\233'2J.bmp -> out/lone$'\\233'2J.jpg\r\n"));
    for (const auto& seen : {first, second})
        EXPECT_EQ(seen.find('\x9b'), std::string::npos) << "a C1 control reached the terminal raw";
}

// ----- -n and entries that are not files --------------------------------------------------------

TEST_F(CliNamesTest, NoClobberLeavesALinkThatLeadsNowhere)
{
    test::writeSmallBitmap(in() / "a.bmp");
    test::writeSmallBitmap(in() / "b.bmp", 2);
    // The link's target is relative and does not exist. A check that follows links, as fs::exists
    // does, would call a.jpg free; writing through the link would then create nowhere.jpg beside
    // it, and renaming over it would replace the link. The checks below tell these two outcomes
    // apart.
    fs::create_symlink("nowhere.jpg", out() / "a.jpg");

    // The dry run goes first, while b.jpg does not exist yet and the link is as it was made.
    const auto dryRun = test::runProgram(TAMBLEWICK_CLI, {"--dry-run", "-n", "-j", "1", "in", "out"}, setting());
    const auto run = test::runProgram(TAMBLEWICK_CLI, {"-n", "in", "out"}, setting());

    EXPECT_THAT(dryRun.out, HasSubstr("skip a.bmp\n"));
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    ASSERT_TRUE(fs::is_symlink(out() / "a.jpg")) << "the link was replaced";
    EXPECT_EQ(fs::read_symlink(out() / "a.jpg"), "nowhere.jpg");
    EXPECT_FALSE(fs::exists(out() / "nowhere.jpg"));
    EXPECT_TRUE(test::looksLikeJpeg(out() / "b.jpg"));
}

} // namespace
} // namespace tamblewick
