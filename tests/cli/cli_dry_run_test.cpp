// --dry-run foresees what the run would refuse, with the run's own error lines, writing nothing.

#include "cli_folders.h"
#include "run_program.h"
#include "support/fuse_exfat_mount.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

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

} // namespace
} // namespace tamblewick
