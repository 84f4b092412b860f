// --dry-run foresees what the run would refuse, with the run's own error lines, writing nothing.

#include "cli_folders.h"
#include "run_program.h"
#include "support/fuse_exfat_mount.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using CliDryRunTest = test::CliFoldersTest;

// -r with T/sub a link to a folder elsewhere: each file that would go there is refused, and the
// folder elsewhere stays as it was.
TEST_F(CliDryRunTest, ReportsEachFileThatWouldGoThroughALinkInTheTargetTree)
{
    fs::create_directories(in() / "sub");
    test::writeSmallBitmap(in() / "a.bmp");
    test::writeSmallBitmap(in() / "sub" / "x.bmp", 2);
    test::writeSmallBitmap(in() / "sub" / "y.bmp", 3);
    const fs::path elsewhere = temp.path() / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "x.jpg") << "someone else's";
    fs::create_directory_symlink(elsewhere, out() / "sub");
    const std::string target = out().string();

    const auto all = test::runProgram(TAMBLEWICK_CLI, {"--dry-run", "-k", "-r", "in", target}, setting());
    const auto first = test::runProgram(TAMBLEWICK_CLI, {"--dry-run", "-r", "-j", "1", "in", target}, setting());

    EXPECT_EQ(all.exitStatus, 1);
    EXPECT_EQ(all.err,
              "tamblewick-cli: sub/x.bmp: Cannot create file " + target + "/sub/x.jpg.\n"
                  + "tamblewick-cli: sub/y.bmp: Cannot create file " + target + "/sub/y.jpg.\n");
    EXPECT_EQ(all.out, "a.bmp -> " + target + "/a.jpg\n");
    // Without -k it stops at the first refusal, as the run does.
    EXPECT_EQ(first.exitStatus, 1);
    EXPECT_EQ(first.err, "tamblewick-cli: sub/x.bmp: Cannot create file " + target + "/sub/x.jpg.\n");
    EXPECT_THAT(test::entriesInDirectoryOrder(elsewhere), ::testing::ElementsAre("x.jpg"));
    EXPECT_EQ(test::readWhole(elsewhere / "x.jpg"), "someone else's");
    EXPECT_THAT(test::entriesInDirectoryOrder(out()), ::testing::ElementsAre("sub"));
}

// An earlier file without any write permission bit cannot be replaced, not even by the superuser.
TEST_F(CliDryRunTest, ReportsAFileItCouldNeitherCreateNorReplace)
{
    test::writeSmallBitmap(in() / "a.bmp");
    std::ofstream(out() / "a.jpg") << "kept";
    fs::permissions(out() / "a.jpg", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    const auto dryRun = test::runProgram(TAMBLEWICK_CLI, {"--dry-run", "in", "out"}, setting());
    const auto run = test::runProgram(TAMBLEWICK_CLI, {"in", "out"}, setting());

    EXPECT_EQ(dryRun.exitStatus, 1);
    EXPECT_THAT(dryRun.out, IsEmpty());
    EXPECT_EQ(dryRun.err, run.err) << "the run's own error line";
    EXPECT_THAT(dryRun.err, HasSubstr("a.bmp: Cannot create file "));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(test::readWhole(out() / "a.jpg"), "kept");
}

// a.bmp and A.BMP write one file where the target folds letter case.
TEST_F(CliDryRunTest, ReportsTwoNamesForOneOutputOnACaseFoldingTarget)
{
    const fs::path work = temp.path() / "exfat";
    fs::create_directories(work);
    test::FuseExfatMount mount(work, 32);
    if (!mount.mounted())
        GTEST_SKIP() << "no FUSE exFAT mount: " << mount.whyNot();
    const fs::path target = mount.root();
    test::writeSmallBitmap(in() / "a.bmp");
    test::writeSmallBitmap(in() / "A.BMP", 2);
    const auto order = test::entriesInDirectoryOrder(in());
    ASSERT_EQ(order.size(), 2u);

    const auto dryRun = test::runProgram(TAMBLEWICK_CLI, {"--dry-run", "in", target.string()}, setting());
    const auto run = test::runProgram(TAMBLEWICK_CLI, {"-j", "1", "in", target.string()}, setting());

    EXPECT_EQ(dryRun.exitStatus, 1);
    EXPECT_EQ(dryRun.out, order[0] + " -> " + (target / test::jpegNameFor(order[0])).string() + "\n");
    EXPECT_EQ(dryRun.err,
              "tamblewick-cli: " + order[1] + ": Cannot create file " + (target / test::jpegNameFor(order[1])).string()
                  + " for " + order[1] + ": already written for " + order[0] + ".\n");
    EXPECT_EQ(dryRun.err, run.err) << "the run's own error line";
}

// -r with T/sub a link to a folder that folds letter case: a.bmp and A.BMP below it are each
// refused as the run refuses them, and neither is taken for the other's second name.
TEST_F(CliDryRunTest, ALinkBelowTheTargetToACaseFoldingFolderIsRefusedAndTeachesNothing)
{
    const fs::path work = temp.path() / "exfat";
    fs::create_directories(work);
    test::FuseExfatMount mount(work, 32);
    if (!mount.mounted())
        GTEST_SKIP() << "no FUSE exFAT mount: " << mount.whyNot();
    fs::create_directories(in() / "sub");
    test::writeSmallBitmap(in() / "sub" / "a.bmp");
    test::writeSmallBitmap(in() / "sub" / "A.BMP", 2);
    fs::create_directory_symlink(mount.root(), out() / "sub");
    // Newer than the bitmaps: -u, looking through the link, would leave a.bmp out.
    std::ofstream(mount.root() / "a.jpg") << "someone else's";
    // Both times given: the driver does not take the access time left as it is.
    const timespec later{::time(nullptr) + 3600, 0};
    const timespec times[2] = {later, later};
    ASSERT_EQ(::utimensat(AT_FDCWD, (mount.root() / "a.jpg").c_str(), times, 0), 0);
    const std::string target = out().string();

    const auto dryRun = test::runProgram(TAMBLEWICK_CLI, {"--dry-run", "-k", "-r", "in", target}, setting());
    const auto run = test::runProgram(TAMBLEWICK_CLI, {"-k", "-r", "in", target}, setting());
    const auto update = test::runProgram(TAMBLEWICK_CLI, {"-u", "-k", "-r", "in", target}, setting());

    EXPECT_EQ(dryRun.exitStatus, 1);
    EXPECT_THAT(dryRun.out, IsEmpty());
    for (const char* name : {"a.bmp", "A.BMP"})
        EXPECT_THAT(dryRun.err,
                    HasSubstr(std::string("tamblewick-cli: sub/") + name + ": Cannot create file " + target + "/sub/"
                              + test::jpegNameFor(name) + ".\n"));
    EXPECT_THAT(dryRun.err, Not(HasSubstr("already written")));
    EXPECT_EQ(dryRun.err, run.err) << "the run's own error lines";
    EXPECT_EQ(update.err, run.err) << "-u looked through the link";
    EXPECT_THAT(test::entriesInDirectoryOrder(mount.root()), ::testing::ElementsAre("a.jpg"));
    EXPECT_EQ(test::readWhole(mount.root() / "a.jpg"), "someone else's");
}

// What the run meets before the pixels, and in a sticky folder (as /tmp is) what another user's
// entries let it do: the dry run lists and refuses exactly what the run writes and refuses, and
// stops where it stops. As root, both run as nobody among root's entries.
class CliDryRunForeseesTheRun : public test::CliReachableFolderTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        CliReachableFolderTest::SetUp();
        if (IsSkipped())
            return;
        if (::geteuid() != 0)
            GTEST_SKIP() << "only the superuser can make another user's entries";
        const fs::path in = root / "in";
        const fs::path t = root / "t";
        fs::create_directories(in);
        fs::create_directories(t);
        fs::permissions(t, fs::perms::all | fs::perms::sticky_bit);
        std::ofstream(in / "bad.bmp") << "BM"; // ends inside its headers: "Stream read error."
        std::ofstream(in / "zero.bmp") << std::string("BM") + std::string(52, '\0'); // no picture
        for (const char* stem : {"c", "d", "e", "f", "g", "h", "i"})
            test::writeSmallBitmap(in / (std::string(stem) + ".bmp"));
        const auto rootsFile = [&](const char* name, fs::perms mode) {
            std::ofstream(t / name) << "root's";
            fs::permissions(t / name, mode);
        };
        const auto readWrite = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
            | fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
        rootsFile("c.jpg", readWrite);
        fs::create_hard_link(t / "c.jpg", root / "c-second-name");
        ASSERT_EQ(::mkfifo((t / "d.jpg").c_str(), 0666), 0);
        fs::permissions(t / "d.jpg", readWrite); // writable: refused for being no regular file
        fs::create_symlink("f.jpg", t / "e.jpg");
        rootsFile("f.jpg", readWrite); // written over in place
        rootsFile("g.jpg", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
        rootsFile("h.jpg", fs::perms::owner_read | fs::perms::owner_write);
        ASSERT_EQ(::chown((t / "h.jpg").c_str(), test::nobodyUser, test::nobodyGroup), 0); // replaced
        order = test::entriesInDirectoryOrder(in);
    }

    std::vector<std::string> options() const
    {
        std::vector<std::string> words{"-j", "1"};
        if (GetParam())
            words.push_back("-k");
        return words;
    }

    std::vector<std::string> order;
};

TEST_P(CliDryRunForeseesTheRun, AsNobodyInAStickyFolder)
{
    std::vector<std::string> dryWords = options();
    dryWords.insert(dryWords.end(), {"--dry-run", "in", "t"});
    std::vector<std::string> runWords = options();
    runWords.insert(runWords.end(), {"-v", "in", "t"});

    const auto dryRun = run(dryWords);
    const auto real = run(runWords);

    EXPECT_EQ(dryRun.exitStatus, 1);
    EXPECT_EQ(real.exitStatus, 1);
    EXPECT_EQ(dryRun.err, real.err) << "in the order " << ::testing::PrintToString(order);
    // The run's -v lines less its summary.
    const std::size_t summary = real.out.rfind('\n', real.out.size() - 2);
    EXPECT_EQ(dryRun.out, summary == std::string::npos ? std::string() : real.out.substr(0, summary + 1));
    if (GetParam()) {
        for (const char* refused : {"c", "d", "e", "g"})
            EXPECT_THAT(dryRun.err,
                        HasSubstr(std::string(refused) + ".bmp: Cannot create file "
                                  + (root / "t" / (std::string(refused) + ".jpg")).string() + ".\n"));
        EXPECT_THAT(dryRun.err, HasSubstr("bad.bmp: Stream read error.\n"));
        EXPECT_THAT(dryRun.err, HasSubstr("zero.bmp: Bitmap image is not valid.\n"));
        for (const char* listed : {"f", "h", "i"})
            EXPECT_THAT(dryRun.out, HasSubstr(std::string(listed) + ".bmp -> t/" + listed + ".jpg\n"));
        EXPECT_TRUE(test::looksLikeJpeg(root / "t" / "f.jpg")) << "written over in place";
    } else {
        EXPECT_EQ(std::count(dryRun.err.begin(), dryRun.err.end(), '\n'), 1) << dryRun.err;
    }
}

INSTANTIATE_TEST_SUITE_P(KeepGoing, CliDryRunForeseesTheRun, ::testing::Bool(),
                         [](const auto& row) { return std::string(row.param ? "WithK" : "WithoutK"); });

// A side the encoder refuses, whatever the file holds after its headers.
TEST_F(CliDryRunTest, ReportsTheEncodersRefusalAsTheRunDoes)
{
    test::writeSmallBitmap(in() / "a.bmp");
    // Headers of a 24-bit picture 70000 pixels wide and one row high, without its pixels.
    std::string wide = "BM";
    const auto le32 = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            wide += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    const std::uint32_t rowBytes = (70000 * 3 + 3) / 4 * 4;
    le32(54 + rowBytes);
    le32(0);
    le32(54);
    le32(40);
    le32(70000);
    le32(1);
    wide += std::string("\x01\x00\x18\x00", 4);
    for (int i = 0; i < 6; ++i)
        le32(0);
    wide += std::string(rowBytes, '\0');
    std::ofstream(in() / "wide.bmp", std::ios::binary) << wide;

    const auto dryRun = test::runProgram(TAMBLEWICK_CLI, {"--dry-run", "-k", "in", "out"}, setting());
    const auto run = test::runProgram(TAMBLEWICK_CLI, {"-k", "in", "out"}, setting());

    EXPECT_EQ(dryRun.err, "tamblewick-cli: wide.bmp: JPEG error #40.\n");
    EXPECT_EQ(dryRun.err, run.err);
    EXPECT_EQ(dryRun.out, "a.bmp -> out/a.jpg\n");
}

} // namespace
} // namespace tamblewick
