// The FUSE exFAT mount that tests of case-folding targets stand on: what they rely on of it, and
// that it leaves nothing mounted behind.

#include "support/fuse_exfat_mount.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace tamblewick::test {
namespace {

TEST(FuseExfatMount, FoldsCaseWithAnInodeNumberForEachSpelling)
{
    const TempDir work;
    // Declared outside the block because the path is looked at again once the mount's destructor
    // has run.
    std::filesystem::path root;
    {
        const FuseExfatMount mount(work.path());
        if (!mount.mounted())
            GTEST_SKIP() << "no FUSE exFAT mount: " << mount.whyNot();
        root = mount.root();
        std::ofstream(root / "a.jpg") << "bytes";
        struct stat lower {};
        struct stat upper {};
        ASSERT_EQ(::lstat((root / "a.jpg").c_str(), &lower), 0);
        // A.JPG was never made under that spelling, so lstat finds it only if the mount folds
        // case.
        ASSERT_EQ(::lstat((root / "A.JPG").c_str(), &upper), 0) << "the mount does not fold case";
        // One file, two inode numbers: comparing st_dev and st_ino would take the spellings for
        // two files. Size and modification time still agree.
        EXPECT_NE(lower.st_ino, upper.st_ino);
        EXPECT_EQ(lower.st_size, upper.st_size);
        EXPECT_EQ(lower.st_mtim.tv_sec, upper.st_mtim.tv_sec);
        EXPECT_EQ(lower.st_mtim.tv_nsec, upper.st_mtim.tv_nsec);
    }
    EXPECT_FALSE(std::filesystem::exists(root)) << "still mounted or left behind";
}

// A test process killed at its time limit runs no destructor; the mount goes all the same.
TEST(FuseExfatMount, IsTakenDownWhenTheTestsProcessIsKilled)
{
    const TempDir work;
    ChildProcess child([&] {
        const FuseExfatMount mount(work.path());
        // The stream closes at the end of the statement, so the path is in the file before SIGKILL
        // comes. An empty root.txt stands for no mount.
        std::ofstream(work.path() / "root.txt") << (mount.mounted() ? mount.root().string() : "");
        std::ofstream(work.path() / "why.txt") << mount.whyNot();
        ::kill(::getpid(), SIGKILL);
        return 1;
    });
    ASSERT_TRUE(child.wait().endedBy(SIGKILL)) << child.wait();
    std::string root;
    std::getline(std::ifstream(work.path() / "root.txt"), root);
    if (root.empty()) {
        std::string why;
        std::getline(std::ifstream(work.path() / "why.txt"), why);
        GTEST_SKIP() << "no FUSE exFAT mount: " << why;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    struct stat inside {};
    struct stat above {};
    // A mounted file system has a device number of its own, so root differs from the work folder
    // around it until the mount goes. A stat that fails, as on a removed folder, counts as not
    // mounted.
    const auto mountedThere = [&] {
        return ::stat(root.c_str(), &inside) == 0 && ::stat(work.path().c_str(), &above) == 0
            && inside.st_dev != above.st_dev;
    };
    while (mountedThere() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(mountedThere()) << root << " is still mounted";
}

TEST(FuseExfatMount, CommandsEndAtTheirTimeLimit)
{
    const auto started = std::chrono::steady_clock::now();
    const CommandOutcome outcome = runCommand({"sleep", "30"}, std::chrono::seconds(1));
    EXPECT_FALSE(outcome.finished);
    // Ten seconds gives a slow machine room beyond the 1 s limit, yet is well under the 30 s
    // sleep, so a command left to run out cannot pass.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    const CommandOutcome missing = runCommand({"no-such-program-here"}, std::chrono::seconds(1));
    EXPECT_FALSE(missing.finished);
    // The finished flag is false here just as after a timeout; the output tells the two apart.
    EXPECT_NE(missing.output.find("not installed"), std::string::npos);
}

} // namespace
} // namespace tamblewick::test
