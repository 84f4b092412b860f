// tamblewick-cli --watch as its own process: files arriving while it watches, written in pieces,
// renamed in, many at once, written again, failing, in subfolders made later, a signal during a
// burst, and a tree beyond the kernel's watch limit. Every wait has a short limit of its own; a
// watch is ended by SIGTERM, and each test then checks that it ended by it.

#include "cli/run_program.h"
#include "support/bmp_builder.h"
#include "support/fuse_exfat_mount.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// An upper bound, not a pause: waitUntil returns as soon as its condition holds, so a generous
// value costs time only in a failing test.
constexpr auto kArrival = 15s; // for a file to be converted once it is finished
constexpr auto kQuiet = 800ms; // for what must not happen

// Fills a picture with pseudo-random colours that depend only on the arguments, so a failure can
// be repeated. Noise compresses badly, which keeps the JPEG files large and their conversion slow
// enough for the tests that need that.
std::vector<std::uint8_t> noisyBitmap(int width, int height, std::uint32_t seed)
{
    test::BmpRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    // Unsigned arithmetic wraps modulo 2^32, here and in the loop, so overflow is well defined.
    std::uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint32_t> row;
        row.reserve(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // Keeps the upper 24 bits, one colour. The lowest bits of such a generator repeat
            // after very few steps and would draw a pattern.
            row.push_back(state >> 8);
        }
        recipe.rows.push_back(std::move(row));
    }
    return test::buildBmp(recipe);
}

// Asks `done` before looking at the clock, so a condition that already holds succeeds whatever the
// limit. The steady clock keeps a change of the system time from stretching or cutting the wait.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A last line without its newline counts as a line too, as can happen when a log is read while the
// program is still writing it.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Hidden files left in a folder tree: temporary files of ours.
std::vector<std::string> hiddenFiles(const fs::path& folder)
{
    // Searches subfolders as well, since a recursive watch writes there. Meant for a watch that
    // has ended: while one runs, such files may come and go.
    std::vector<std::string> hidden;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().starts_with("."))
            hidden.push_back(entry.path().string());
    return hidden;
}

// Gives each test its own source and target folder and at most one running watch. A test starts
// the watch, changes the source folder, waits for lines in the logs or for files, and finishes
// with endWatch, or with a wait where the watch should end by itself.
class WatchProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also skips the test's body, so no test tries to start a program that is
        // not there.
        if (!fs::exists(TAMBLEWICK_CLI))
            GTEST_SKIP() << "tamblewick-cli is not built";
        fs::create_directories(in());
        fs::create_directories(out());
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test before its endWatch, and the watch would run on. The
        // pointer is null when a test was skipped before it started one.
        if (watch_ && watch_->running())
            watch_->kill();
    }

    fs::path in() const { return temp_.path() / "in"; }
    fs::path out() const { return temp_.path() / "out"; }
    fs::path outPath() const { return logs_.path() / "stdout.txt"; }
    fs::path errPath() const { return logs_.path() / "stderr.txt"; }
    std::string said() const { return test::readWhole(outPath()); }
    std::string errors() const { return test::readWhole(errPath()); }

    // -v: one line on standard output for each file written.
    void startWatch(std::vector<std::string> options)
    {
        // The settling time is well below kQuiet, so a wrong conversion shows within that pause.
        // The folders are relative to the working directory, temp_, which is why the program's
        // lines read "a.bmp -> out/a.jpg".
        std::vector<std::string> arguments = {"--watch", "-v", "--settle-time", "0.3"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"in", "out"});
        startCommand(TAMBLEWICK_CLI, arguments);
    }

    // `fileSizeLimit`: every write past it fails, as on a full disk.
    void startCommand(const std::string& program, const std::vector<std::string>& arguments,
                      std::optional<rlim_t> fileSizeLimit = {})
    {
        // Replaces the previous ChildProcess, so a test that starts a second watch must have seen
        // the first one end.
        watch_ = std::make_unique<test::ChildProcess>(
            program, arguments,
            test::ChildSetup{.in = test::Stream::nowhere(),
                             .out = test::Stream::file(outPath()),
                             .err = test::Stream::file(errPath()),
                             .limits = {.fileSizeBytes = fileSizeLimit, .fileSizeSignalAtDefault = true},
                             .workingDirectory = temp_.path()});
    }

    // Lines "NAME -> out/NAME.jpg" said so far for `name`.
    int conversionsOf(const std::string& name) const
    {
        // Compares whole lines, so a line only partly written when the log is read is not counted
        // yet; the next call reads the log afresh.
        const auto lines = linesOf(said());
        return static_cast<int>(std::count(lines.begin(), lines.end(), name + " -> out/" + test::jpegNameFor(name)));
    }

    // Stops at `count` or more. A test that wants exactly that many pauses for kQuiet afterwards
    // and counts again.
    bool waitForConversions(const std::string& name, int count, std::chrono::milliseconds limit = kArrival) const
    {
        return waitUntil([&] { return conversionsOf(name) >= count; }, limit);
    }

    // Ends the watch as a user or systemd would, and checks that SIGTERM ended it.
    void endWatch()
    {
        // A watch that already ended by itself fails here, with its error output shown, instead of
        // being sent a signal.
        ASSERT_TRUE(watch_ && watch_->running()) << errors();
        watch_->signal(SIGTERM);
        const test::ChildEnd& end = watch_->wait(10s);
        EXPECT_TRUE(end.endedBy(SIGTERM)) << end << "\n" << errors();
        // Looked at only after the end, because a running watch may rightly have a temporary file
        // there.
        EXPECT_THAT(hiddenFiles(out()), IsEmpty());
    }

    // The logs lie outside temp_, apart from the folders the program works in. `elsewhere_` is
    // where files are prepared before a rename brings them in complete. `watch_` is declared last
    // and so destroyed first, while the folders still exist.
    test::TempDir temp_;
    test::TempDir logs_;
    test::TempDir elsewhere_;
    std::unique_ptr<test::ChildProcess> watch_;
};

// The file stays open for about two seconds, far beyond the settling time of 0.3 seconds, so a
// watch that converted on the first write would be caught.
TEST_F(WatchProgramTest, ABitmapWrittenInPiecesIsConvertedOnceAfterItsCloseAsAPlainRunConvertsIt)
{
    const auto bytes = noisyBitmap(1000, 800, 7); // 2.4 MB
    startWatch({});
    ASSERT_TRUE(waitUntil([&] { return fs::exists(errPath()); }, 5s));
    {
        std::ofstream writer(in() / "scan.bmp", std::ios::binary);
        // Rounded up, so there are at most 20 pieces and a piece is never empty.
        const std::size_t piece = bytes.size() / 20 + 1;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            writer.write(reinterpret_cast<const char*>(bytes.data() + at),
                         static_cast<std::streamsize>(std::min(piece, bytes.size() - at)));
            // Without this, bytes could wait in the stream's buffer and the watch would not see
            // the file grow piece by piece.
            writer.flush();
            std::this_thread::sleep_for(100ms);
            ASSERT_FALSE(fs::exists(out() / "scan.jpg")) << "converted while its writer still wrote";
        }
    }
    ASSERT_TRUE(waitForConversions("scan.bmp", 1)) << errors();
    // The first conversion has been seen; this leaves time for a second one, which the exact count
    // below would show.
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(conversionsOf("scan.bmp"), 1) << said();
    EXPECT_EQ(test::fileBytes(out() / "scan.jpg"), test::jpegConvertedAlone(in(), "scan.bmp", 50));
    endWatch();
    EXPECT_THAT(errors(), HasSubstr("stopped by SIGTERM, 1 file written"));
}

// Covers the files found at the start: a finished one is converted, while one that a writer still
// holds open has to wait for its close.
TEST_F(WatchProgramTest, ABitmapOpenForWritingWhenTheWatchStartsIsLeftToTheWatch)
{
    test::writeSmallBitmap(in() / "ready.bmp", 1);
    const auto bytes = noisyBitmap(300, 200, 3);
    // A plain descriptor, opened before the watch starts and kept open across it, with only the
    // first 100 bytes written.
    const int writer = ::open((in() / "busy.bmp").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, bytes.data(), 100), 100);

    startWatch({});
    // The conversion of ready.bmp shows that the watch is at work, so busy.bmp has had its chance
    // to be taken too early when the pause ends.
    ASSERT_TRUE(waitForConversions("ready.bmp", 1)) << errors();
    std::this_thread::sleep_for(kQuiet);
    EXPECT_FALSE(fs::exists(out() / "busy.jpg")) << "converted half-written";
    ASSERT_EQ(::write(writer, bytes.data() + 100, bytes.size() - 100), static_cast<ssize_t>(bytes.size() - 100));
    ::close(writer);
    ASSERT_TRUE(waitForConversions("busy.bmp", 1)) << errors();
    EXPECT_EQ(test::fileBytes(out() / "busy.jpg"), test::jpegConvertedAlone(in(), "busy.bmp", 50));
    endWatch();
}

// Three ways of arriving, 1040 files in all: renamed within the folder, moved in from outside, and
// written in place.
TEST_F(WatchProgramTest, FilesRenamedInAndManyAtOnceAreEachConvertedOnce)
{
    startWatch({"-j", "4"});
    ASSERT_TRUE(waitUntil([&] { return fs::exists(errPath()); }, 5s));
    std::set<std::string> names;
    // As rsync leaves them: a hidden temporary name, then the real one.
    for (int i = 0; i < 20; ++i) {
        const std::string name = "renamed" + std::to_string(i) + ".bmp";
        test::writeSmallBitmap(in() / ("." + name + ".Ab12Cd"), static_cast<std::uint32_t>(i + 1));
        fs::rename(in() / ("." + name + ".Ab12Cd"), in() / name);
        names.insert(name);
    }
    // As mv from another folder of the same file system.
    for (int i = 0; i < 20; ++i) {
        const std::string name = "moved" + std::to_string(i) + ".bmp";
        test::writeSmallBitmap(elsewhere_.path() / name, static_cast<std::uint32_t>(i + 50));
        // A rename works only within one file system; across two it would throw instead of
        // copying.
        fs::rename(elsewhere_.path() / name, in() / name);
        names.insert(name);
    }
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "burst" + std::to_string(i) + ".bmp";
        test::writeSmallBitmap(in() / name, static_cast<std::uint32_t>(i + 100));
        names.insert(name);
    }
    // Waits for the number of lines only, with a longer limit for so many files. Whether they are
    // the right lines is checked after the pause.
    ASSERT_TRUE(waitUntil([&] { return linesOf(said()).size() >= names.size(); }, 30s))
        << linesOf(said()).size() << " of " << names.size() << "\n"
        << errors();
    std::this_thread::sleep_for(kQuiet);
    const auto lines = linesOf(said());
    EXPECT_EQ(lines.size(), names.size());
    // Lines that repeat fall together in a set: 1040 lines with one repeated would leave 1039.
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), names.size()) << "a file converted twice";
    // One sample for each way of arriving; comparing every file would mean converting them all a
    // second time.
    for (const std::string& name :
         {std::string("renamed3.bmp"), std::string("moved7.bmp"), std::string("burst999.bmp")})
        EXPECT_EQ(test::fileBytes(out() / test::jpegNameFor(name)), test::jpegConvertedAlone(in(), name, 50)) << name;
    endWatch();
}

// The parameter is true for a watch with -n, which must leave an existing output alone, and false
// for one without it.
class WatchRewriteTest : public WatchProgramTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WatchRewriteTest, ABitmapWrittenAgainIsConvertedAgainUnlessNoClobber)
{
    const bool noClobber = GetParam();
    test::writeSmallBitmap(in() / "a.bmp", 1);
    startWatch(noClobber ? std::vector<std::string>{"-n"} : std::vector<std::string>{});
    ASSERT_TRUE(waitForConversions("a.bmp", 1)) << errors();
    // Read only after the conversion was reported, so these are the bytes of the finished first
    // output.
    const auto first = test::fileBytes(out() / "a.jpg");

    test::writeFileBytes(in() / "a.bmp", noisyBitmap(40, 30, 9));
    if (noClobber) {
        // Nothing is expected here, so there is no event to wait for; the test can only let enough
        // time pass.
        std::this_thread::sleep_for(kQuiet);
        EXPECT_EQ(conversionsOf("a.bmp"), 1);
        EXPECT_EQ(test::fileBytes(out() / "a.jpg"), first);
    } else {
        ASSERT_TRUE(waitForConversions("a.bmp", 2)) << errors();
        // The new output must differ from the first, which shows that it was replaced, and must
        // also equal a plain conversion of the new picture.
        EXPECT_NE(test::fileBytes(out() / "a.jpg"), first);
        EXPECT_EQ(test::fileBytes(out() / "a.jpg"), test::jpegConvertedAlone(in(), "a.bmp", 50));
    }
    endWatch();
}

INSTANTIATE_TEST_SUITE_P(Overwrite, WatchRewriteTest, ::testing::Bool(),
                         [](const auto& name) { return name.param ? "NoClobber" : "Replace"; });

// A failure must neither end the watch nor be repeated for as long as the file stays the same.
TEST_F(WatchProgramTest, AFailingBitmapIsReportedAndTriedAgainOnlyOnceItChanges)
{
    startWatch({});
    ASSERT_TRUE(waitUntil([&] { return fs::exists(errPath()); }, 5s));
    // The unnamed stream is destroyed at the end of this statement, which closes the file at once.
    std::ofstream(in() / "bad.bmp") << "not a bitmap at all";
    ASSERT_TRUE(waitUntil([&] { return errors().find("bad.bmp") != std::string::npos; }, kArrival));
    // A good file after the bad one shows that the watch goes on, and gives a wrong second attempt
    // time to be reported before the lines are counted.
    test::writeSmallBitmap(in() / "good.bmp");
    ASSERT_TRUE(waitForConversions("good.bmp", 1)) << errors();
    const auto lines = linesOf(errors());
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("bad.bmp") != l.npos; }), 1)
        << errors();

    // New contents under the same name must clear the earlier failure.
    test::writeSmallBitmap(in() / "bad.bmp", 4);
    ASSERT_TRUE(waitForConversions("bad.bmp", 1)) << errors() << said();
    EXPECT_TRUE(test::looksLikeJpeg(out() / "bad.jpg"));
    endWatch();
}

TEST_F(WatchProgramTest, WithRecursionASubfolderMadeAfterTheStartIsWatched)
{
    fs::create_directories(in() / "old");
    startWatch({"-r"});
    ASSERT_TRUE(waitUntil([&] { return fs::exists(errPath()); }, 5s));
    // Two levels are made at once and the bitmap follows directly, so the file may be there before
    // its folder is watched. The watch must then find it by looking through the new folder.
    fs::create_directories(in() / "new" / "deeper");
    test::writeSmallBitmap(in() / "new" / "deeper" / "n.bmp");
    // The folder that existed at the start must still be watched beside the new ones.
    test::writeSmallBitmap(in() / "old" / "o.bmp");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(out() / "new" / "deeper" / "n.jpg"); }, kArrival)) << errors();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(out() / "old" / "o.jpg"); }, kArrival)) << errors();
    EXPECT_EQ(test::fileBytes(out() / "new" / "deeper" / "n.jpg"),
              test::jpegConvertedAlone(in() / "new" / "deeper", "n.bmp", 50));
    endWatch();
}

// The signal has to arrive in the middle of the work: after the first reported file and before the
// last of 40. The pictures are large for that reason, and only three jobs run.
TEST_F(WatchProgramTest, SigtermDuringABurstLeavesNoTemporaryFileAndOnlyCompleteOutputs)
{
    startWatch({"-j", "3"});
    ASSERT_TRUE(waitUntil([&] { return fs::exists(errPath()); }, 5s));
    // Made beside the source and moved in at once, so that the burst is there before any of it is
    // converted, however slow the making.
    // Appended piece by piece: GCC 12 at -O3 takes "p" + std::to_string(i) for an overlapping copy.
    const auto nameOf = [](int i) {
        std::string name = "p";
        name += std::to_string(i);
        name += ".bmp";
        return name;
    };
    for (int i = 0; i < 40; ++i)
        test::writeFileBytes(elsewhere_.path() / nameOf(i), noisyBitmap(700, 500, static_cast<std::uint32_t>(i + 1)));
    for (int i = 0; i < 40; ++i)
        fs::rename(elsewhere_.path() / nameOf(i), in() / nameOf(i));
    // One line is enough; waiting for more would bring the end of the burst nearer.
    ASSERT_TRUE(waitUntil([&] { return !linesOf(said()).empty(); }, kArrival)) << errors();
    endWatch();
    EXPECT_THAT(errors(), HasSubstr("stopped by SIGTERM"));
    std::size_t complete = 0;
    for (const auto& entry : fs::directory_iterator(out())) {
        const std::string name = entry.path().filename().string();
        // Takes ".jpg" off and puts ".bmp" on, so "p12.jpg" is compared with a conversion of
        // "p12.bmp". An output cut short by the signal would differ.
        EXPECT_EQ(test::fileBytes(entry.path()),
                  test::jpegConvertedAlone(in(), name.substr(0, name.size() - 4) + ".bmp", 50))
            << name;
        ++complete;
    }
    // With all 40 done the signal would have interrupted nothing, and the checks above would prove
    // little.
    EXPECT_LT(complete, 40u) << "the burst was over before the signal";
}

TEST_F(WatchProgramTest, AFileTheDiskHasNoRoomForFailsAndTheWatchGoesOn)
{
    // The limit of 4096 bytes holds for each file the process writes, its logs included. The
    // signal for passing it is at its default, which ends a process, so the program itself must
    // turn it into a failed write.
    startCommand(TAMBLEWICK_CLI, {"--watch", "-v", "in", "out"}, 4096);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(errPath()); }, 5s));
    std::this_thread::sleep_for(200ms); // the watch in place
    test::writeFileBytes(elsewhere_.path() / "large.bmp", noisyBitmap(200, 200, 3)); // its JPEG passes 4096 bytes
    fs::rename(elsewhere_.path() / "large.bmp", in() / "large.bmp");
    ASSERT_TRUE(waitUntil([&] { return errors().find("large.bmp") != std::string::npos; }, kArrival));
    EXPECT_THAT(errors(), HasSubstr("tamblewick-cli: large.bmp: Stream write error."));
    // The second file's JPEG stays under the limit, so its conversion shows that the failure
    // concerned one file and not the watch.
    test::writeSmallBitmap(elsewhere_.path() / "small.bmp");
    fs::rename(elsewhere_.path() / "small.bmp", in() / "small.bmp");
    ASSERT_TRUE(waitForConversions("small.bmp", 1)) << errors();
    EXPECT_FALSE(fs::exists(out() / "large.jpg"));
    endWatch();
}

TEST_F(WatchProgramTest, ATargetFoundGoneOrASourceRemovedEndsTheWatchWithAMessage)
{
    test::writeSmallBitmap(in() / "a.bmp");
    startWatch({});
    ASSERT_TRUE(waitForConversions("a.bmp", 1)) << errors();
    // The target goes away under a running watch. The bitmap written next needs an output there,
    // which is how the loss is found.
    fs::rename(out(), temp_.path() / "unplugged");
    test::writeSmallBitmap(in() / "b.bmp");
    const test::ChildEnd& targetGone = watch_->wait(kArrival);
    EXPECT_TRUE(targetGone.exitedWith(1)) << targetGone << errors();
    EXPECT_THAT(errors(), HasSubstr("tamblewick-cli: the watch of "));

    // With the target back, a new watch must convert b.bmp, which the first one could not.
    fs::rename(temp_.path() / "unplugged", out());
    startWatch({});
    ASSERT_TRUE(waitForConversions("b.bmp", 1)) << errors();
    // Removes the watched folder itself along with its bitmaps, which must end the watch but leave
    // the outputs.
    fs::remove_all(in());
    const test::ChildEnd& sourceGone = watch_->wait(kArrival);
    EXPECT_TRUE(sourceGone.exitedWith(1)) << sourceGone << errors();
    EXPECT_THAT(errors(), HasSubstr(" is gone. The watch ends."));
    EXPECT_TRUE(test::looksLikeJpeg(out() / "a.jpg")) << "a removed bitmap leaves its JPEG file alone";
}

// exFAT through FUSE, as a card from a camera or scanner: the watch's source there, and a target
// that folds letter case.
TEST_F(WatchProgramTest, OnFuseExfatAPiecewiseWriteIsConvertedOnceAndASecondNameForOneOutputIsRefused)
{
    test::FuseExfatMount card(elsewhere_.path());
    if (!card.mounted())
        GTEST_SKIP() << card.whyNot();
    const fs::path source = card.root() / "DCIM";
    fs::create_directories(source);
    fs::create_directories(card.root() / "jpeg");
    // Full paths, since the mount is not below the working directory that startCommand sets.
    startCommand(TAMBLEWICK_CLI,
                 {"--watch", "-v", "--settle-time", "0.3", source.string(), (card.root() / "jpeg").string()});
    ASSERT_TRUE(waitUntil([&] { return fs::exists(errPath()); }, 5s));
    std::this_thread::sleep_for(300ms); // the watch in place

    const auto bytes = noisyBitmap(400, 300, 5);
    {
        std::ofstream writer(source / "a.bmp", std::ios::binary);
        // Eight pieces with 50 ms after each: every gap is shorter than the settling time of 0.3
        // seconds, yet the whole takes about 0.4 seconds.
        for (std::size_t at = 0; at < bytes.size(); at += bytes.size() / 8 + 1) {
            writer.write(reinterpret_cast<const char*>(bytes.data() + at),
                         static_cast<std::streamsize>(std::min(bytes.size() / 8 + 1, bytes.size() - at)));
            writer.flush();
            std::this_thread::sleep_for(50ms);
        }
    }
    const std::string shownOutput = (card.root() / "jpeg" / "a.jpg").string();
    ASSERT_TRUE(waitUntil([&] { return said().find("a.bmp -> ") != std::string::npos; }, kArrival)) << errors();
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(linesOf(said()).size(), 1u) << said();
    EXPECT_EQ(test::fileBytes(card.root() / "jpeg" / "a.jpg"), test::jpegConvertedAlone(source, "a.bmp", 50));

    // Another name whose JPEG file is the same on this target: refused, as within one run.
    const auto before = test::fileBytes(card.root() / "jpeg" / "a.jpg");
    // The source folds case too: a.bmp goes first, which leaves its JPEG file alone.
    fs::remove(source / "a.bmp");
    // A.BMP would become A.jpg, which on a target that folds case is the a.jpg already written for
    // a.bmp.
    test::writeFileBytes(source / "A.BMP", noisyBitmap(40, 30, 8));
    ASSERT_TRUE(waitUntil([&] { return errors().find("A.BMP") != std::string::npos; }, kArrival)) << said();
    EXPECT_THAT(errors(),
                HasSubstr("A.BMP: Cannot create file " + (card.root() / "jpeg" / "A.jpg").string()
                          + " for A.BMP: already written for a.bmp."));
    // The refusal must come before anything is written: the first output still has its old bytes.
    EXPECT_EQ(test::fileBytes(card.root() / "jpeg" / "a.jpg"), before);
    endWatch();
}

// Another user's bitmap: no lease may be taken on it, so the settling time decides. The writer
// pauses for less than that between pieces, and the file is taken once, after its last piece.
TEST_F(WatchProgramTest, WhereNoLeaseMayBeTakenAFileIsTakenOnceItHasHeldStillForTheSettlingTime)
{
    // Linux lets an unprivileged process take a lease only on files of its own user. Root
    // therefore writes the file, and the watch runs as nobody.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to write a file that the watch, run as nobody, may not take a lease on";
    const test::ReachableTempDir place;
    if (!place.dir())
        GTEST_SKIP() << place.whyNot();
    const fs::path root = fs::canonical(place.dir()->path());
    fs::create_directories(root / "in");
    fs::create_directories(root / "out");
    // Root makes these folders, so they are opened to all: nobody has to read the one and create
    // files in the other.
    fs::permissions(root / "in", fs::perms::all);
    fs::permissions(root / "out", fs::perms::all);
    // Started directly because startCommand neither changes the user nor takes another working
    // directory. Kept in `watch_`, so that TearDown and the log helpers still work.
    watch_ = std::make_unique<test::ChildProcess>(
        TAMBLEWICK_CLI, std::vector<std::string>{"--watch", "-v", "--settle-time", "0.6", "in", "out"},
        test::ChildSetup{.in = test::Stream::nowhere(),
                         .out = test::Stream::file(outPath()),
                         .err = test::Stream::file(errPath()),
                         .nobody = true,
                         .workingDirectory = root});
    std::this_thread::sleep_for(300ms); // the watch in place

    const auto bytes = noisyBitmap(300, 200, 6);
    auto lastClose = std::chrono::steady_clock::now();
    // Five pieces, each followed by 200 ms, take about a second. That is longer than the settling
    // time of 0.6 seconds, so a watch that counted from the first close instead of the latest
    // would take the file too early.
    for (std::size_t at = 0; at < bytes.size(); at += bytes.size() / 5 + 1) {
        // Closed after each piece: every close is reported, and only the settling time tells.
        std::ofstream writer(root / "in" / "s.bmp", std::ios::binary | std::ios::app);
        writer.write(reinterpret_cast<const char*>(bytes.data() + at),
                     static_cast<std::streamsize>(std::min(bytes.size() / 5 + 1, bytes.size() - at)));
        // Closed here and not by the destructor, so that `lastClose` is read after the close and
        // the pause passes with the file shut.
        writer.close();
        lastClose = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(200ms);
        ASSERT_FALSE(fs::exists(root / "out" / "s.jpg")) << "taken before it held still";
    }
    ASSERT_TRUE(waitForConversions("s.bmp", 1)) << errors();
    EXPECT_GE(std::chrono::steady_clock::now() - lastClose, 600ms);
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(conversionsOf("s.bmp"), 1) << said();
    EXPECT_EQ(test::fileBytes(root / "out" / "s.jpg"), test::jpegConvertedAlone(root / "in", "s.bmp", 50));
    // Not through endWatch, which looks for leftovers in out(), while this watch writes below
    // `root`.
    watch_->signal(SIGTERM);
    EXPECT_TRUE(watch_->wait(10s).endedBy(SIGTERM)) << errors();
}

// One case: the limit to lower, what to lower it to, and the setting that the program's message
// must then name.
struct KernelLimit {
    const char* name; // in /proc/sys/user/, this user namespace's own
    const char* value;
    const char* said; // the machine's setting, as the message names it
};

class WatchLimitTest : public WatchProgramTest, public ::testing::WithParamInterface<KernelLimit> {};

// When the kernel refuses watches, the program must say which setting to raise and still convert
// everything by looking through the folders.
TEST_P(WatchLimitTest, ATreeBeyondTheKernelsLimitIsSaidAndPolled)
{
    const auto unshare = test::findProgram("unshare");
    if (!unshare)
        GTEST_SKIP() << "unshare (util-linux) is not installed";
    // With the source folder itself that makes seven folders to watch, more than the three watches
    // one of the cases allows.
    for (int i = 0; i < 6; ++i)
        fs::create_directories(in() / ("sub" + std::to_string(i)));
    // The limit of this user namespace alone; the machine's stays as it is.
    startCommand(*unshare,
                 {"--user", "--map-root-user", "sh", "-c",
                  std::string("echo ") + GetParam().value + " >/proc/sys/user/" + GetParam().name
                      + " || exit 77; exec \"$0\" --watch -v -r --settle-time 0.3 in out",
                  TAMBLEWICK_CLI});
    // Ends on either outcome: a message from the watch, or an early exit because the limit could
    // not be set, which the shell reports as status 77. `exec` puts the program in the shell's
    // place, so later signals reach it directly.
    ASSERT_TRUE(waitUntil([&] { return !errors().empty() || !watch_->running(); }, 5s));
    if (!watch_->running() && watch_->wait(1s).exitedWith(77))
        GTEST_SKIP() << "no user namespace with limits of its own here: " << errors();
    EXPECT_THAT(errors(), HasSubstr(GetParam().said));
    EXPECT_THAT(errors(), HasSubstr(std::string("sysctl")));
    // A bitmap in each subfolder: three watches cannot cover six folders, so notifications alone
    // would miss some of them.
    for (int i = 0; i < 6; ++i)
        test::writeSmallBitmap(in() / ("sub" + std::to_string(i)) / "x.bmp", static_cast<std::uint32_t>(i + 1));
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(waitUntil([&] { return fs::exists(out() / ("sub" + std::to_string(i)) / "x.jpg"); }, kArrival))
            << "sub" << i << "\n"
            << errors();
    std::this_thread::sleep_for(kQuiet);
    // Looking through the folders again and again must not convert a file twice: six bitmaps, six
    // lines.
    EXPECT_EQ(linesOf(said()).size(), 6u) << said();
    endWatch();
}

// The first case leaves too few watches for the tree; the second allows no inotify instance at
// all, so not even one folder can be watched.
INSTANTIATE_TEST_SUITE_P(Limits, WatchLimitTest,
                         ::testing::Values(KernelLimit{"max_inotify_watches", "3", "fs.inotify.max_user_watches"},
                                           KernelLimit{"max_inotify_instances", "0", "fs.inotify.max_user_instances"}),
                         [](const auto& limit) { return std::string(limit.param.name); });

} // namespace
} // namespace tamblewick
