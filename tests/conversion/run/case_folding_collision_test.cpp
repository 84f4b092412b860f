// Two listed names whose outputs a case-folding target takes for one name: the later name fails
// and the earlier output stays, whatever the file system shows of the files at that moment. The
// target is exFAT through FUSE, which gives each spelling an inode number of its own and keeps a
// spelling's attributes cached for a while, and which already holds the first output when the run
// starts. Each case runs the program again and again at several job counts, by rename (the
// folder takes new files) and in place (it takes none: the program runs as a user who may write
// the earlier file but not the folder), with the mount as the target and as a folder below an
// ordinary target under -r.

#include "support/run_folders.h"
#include "support/shared_exfat_mount.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;

constexpr int kQuality = 50;
// Each run converts two small pictures; a run that waits on something for this long hangs.
constexpr std::chrono::seconds kRunLimit{30};
constexpr int kRunsEach = 3;

std::vector<std::uint8_t> jpegAlone(const fs::path& source, const std::string& name)
{
    return test::jpegConvertedAlone(source, name, kQuality);
}

enum class Path { rename, inPlace };
enum class Layout { mountIsTheTarget, mountBelowTheTarget };

struct ReRunCase {
    Path path;
    Layout layout;
    int jobs;
};

std::string caseName(const testing::TestParamInfo<ReRunCase>& info)
{
    return std::string(info.param.path == Path::rename ? "ByRename" : "InPlace")
        + (info.param.layout == Layout::mountIsTheTarget ? "IntoTheMount" : "BelowTheTarget") + "_"
        + std::to_string(info.param.jobs) + "_jobs";
}

class CaseFoldingTargetReRun : public test::SharedExfatMountTest<testing::TestWithParam<ReRunCase>> {
protected:
    // Its folders take no new file for anyone but the superuser, its files may be written by all.
    static void SetUpTestSuite()
    {
        if (!mountForSuite(32, "dmask=0222,fmask=0000"))
            return;
        // The ordinary target of -r: the folder that holds the mount, "mount" below it.
        fs::permissions(mount_->root().parent_path(),
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                            | fs::perms::others_exec);
        const fs::path root = place_->dir()->path();
        fs::create_directories(root / "flat");
        fs::create_directories(root / "tree" / "mount");
        for (const fs::path& folder : {root / "flat", root / "tree" / "mount"}) {
            test::writeSmallBitmap(folder / "a.bmp", 1);
            test::writeSmallBitmap(folder / "A.BMP", 2);
        }
        test::writeSmallBitmap(root / "tree" / "top.bmp", 3);
    }

    void SetUp() override
    {
        SharedExfatMountTest::SetUp();
        if (IsSkipped())
            return;
        const bool superuser = ::geteuid() == 0;
        if (GetParam().path == Path::rename && !superuser)
            GTEST_SKIP() << "only the superuser may make files in the mount's folders, which no one else may write";
        if (GetParam().path == Path::inPlace) {
            if (const auto why =
                    test::refusalMissing(test::limitedUserMayCreateIn(mount_->root()), "make a file in the mount"))
                GTEST_SKIP() << *why;
        }
    }

    fs::path source() const
    {
        return place_->dir()->path() / (GetParam().layout == Layout::mountIsTheTarget ? "flat" : "tree");
    }
    fs::path target() const
    {
        return GetParam().layout == Layout::mountIsTheTarget ? mount_->root() : mount_->root().parent_path();
    }
    fs::path bitmapFolder() const
    {
        return GetParam().layout == Layout::mountIsTheTarget ? source() : source() / "mount";
    }
    // How the listed names read: bare, or with the folder that is the mount below the target.
    std::string listed(const std::string& name) const
    {
        return GetParam().layout == Layout::mountIsTheTarget ? name : "mount/" + name;
    }

    test::CommandOutcome convert() const
    {
        std::vector<std::string> words;
        // By the superuser the folders may take new files; by nobody only written over in place.
        if (GetParam().path == Path::inPlace && ::geteuid() == 0)
            words = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        words.insert(words.end(),
                     {TAMBLEWICK_CLI, "-q", std::to_string(kQuality), "-j", std::to_string(GetParam().jobs)});
        if (GetParam().layout == Layout::mountBelowTheTarget)
            words.push_back("-r");
        words.insert(words.end(), {source().string(), target().string()});
        return test::runCommand(words, kRunLimit);
    }
};

TEST_P(CaseFoldingTargetReRun, IsTheCollisionEveryTimeAndKeepsTheFirstOutput)
{
    const auto order = test::entriesInDirectoryOrder(bitmapFolder());
    ASSERT_EQ(order.size(), 2u);
    const std::string first = order[0];
    const std::string later = order[1];
    const std::string firstOutput = test::jpegNameFor(first);
    const auto firstBytes = jpegAlone(bitmapFolder(), first);
    ASSERT_FALSE(firstBytes.empty());

    // What an earlier run left: the first output, and beside the mount the top picture's, which
    // the program may write over in place.
    for (const auto& entry : fs::directory_iterator(mount_->root()))
        fs::remove(entry.path());
    test::writeFileBytes(mount_->root() / firstOutput, firstBytes);
    // Written by a run an hour ago.
    fs::last_write_time(mount_->root() / firstOutput, fs::file_time_type::clock::now() - std::chrono::hours(1));
    if (GetParam().layout == Layout::mountBelowTheTarget) {
        test::writeFileBytes(target() / "top.jpg", jpegAlone(source(), "top.bmp"));
        fs::permissions(target() / "top.jpg",
                        fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
    }

    const std::string laterListed = listed(later);
    const std::string expected = "tamblewick-cli: " + laterListed + ": Cannot create file "
        + (target() / test::jpegNameFor(laterListed)).string() + " for " + laterListed + ": already written for "
        + listed(first) + ".\n";
    for (int run = 1; run <= kRunsEach; ++run) {
        // Looked at as a file manager showing the folder would: the kernel then holds that
        // spelling's attributes (the earlier file's) for a while, whoever asks next.
        struct stat seen {};
        ::stat((mount_->root() / test::jpegNameFor(later)).c_str(), &seen);
        const test::CommandOutcome outcome = convert();
        ASSERT_TRUE(outcome.finished) << "run " << run << ": " << outcome.output;
        EXPECT_EQ(outcome.exitStatus, 1) << "run " << run;
        EXPECT_EQ(outcome.output, expected) << "run " << run;
        EXPECT_EQ(test::entriesInDirectoryOrder(mount_->root()), std::vector<std::string>{firstOutput})
            << "run " << run << ": the first output under its own name, and no temporary file";
        EXPECT_EQ(test::fileBytes(mount_->root() / firstOutput), firstBytes) << "run " << run;
    }
}

std::vector<ReRunCase> allCases()
{
    std::vector<ReRunCase> cases;
    for (const Path path : {Path::rename, Path::inPlace})
        for (const Layout layout : {Layout::mountIsTheTarget, Layout::mountBelowTheTarget})
            for (const int jobs : {1, 2, 8})
                cases.push_back({path, layout, jobs});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Runs, CaseFoldingTargetReRun, testing::ValuesIn(allCases()), caseName);

} // namespace
} // namespace tamblewick
