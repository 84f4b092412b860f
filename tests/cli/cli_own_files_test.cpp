// tamblewick-cli touches only what is its own or what it was asked to replace: files beside the
// outputs that only look like its temporary files stay, a link in the target tree is not
// followed, and an earlier file written over in place survives a full disk and is never a second
// name of another file.

#include "cli_folders.h"
#include "support/bmp_builder.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Runs the program against target folders that already hold files it must leave alone, then
// compares names and contents with what was put there. The fixtures build on one another: the
// first makes the source and target folders, the second can also close the target to new names.
// Since the program may run as another user than the test, a test writes its files first, then
// opens or closes the folders, and runs the program last. Contents are read back whole as strings,
// and a file that cannot be opened reads as empty, so checks expect some text rather than none.
std::string textOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A snapshot keyed by path relative to the folder. Directories are entered with empty text, so
// comparing two snapshots shows an added or removed folder as well as a changed file.
std::map<std::string, std::string> filesIn(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[fs::relative(entry.path(), folder).string()] = entry.is_regular_file() ? textOf(entry.path()) : "";
    return files;
}

// As root the program runs as nobody, so that its own files and another user's differ.
class CliOwnFilesTest : public test::CliReachableFolderTest {
protected:
    void SetUp() override
    {
        CliReachableFolderTest::SetUp();
        // A skip in the base set-up only returns from that function, so it has to be asked about
        // here before root is used.
        if (IsSkipped())
            return;
        in = root / "in";
        out = root / "out";
        fs::create_directories(in);
        fs::create_directories(out);
    }

    // A file the program's user owns, as a file it left itself would be.
    void programsOwn(const fs::path& path, const std::string& text = "left") const
    {
        std::ofstream(path) << text;
        // Run as root, the test creates the file as root's, so it is handed to nobody, the user
        // the program runs as. Otherwise test and program share one user and the owner is already
        // right.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(path.c_str(), test::nobodyUser, test::nobodyGroup), 0);
        }
    }

    // Three names in listing order, the middle one no bitmap at all, so that it stops a run.
    std::vector<std::string> threeStoppedAtTheMiddle() const
    {
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
            test::writeSmallBitmap(in / name);
        // Directory order depends on the file system, not on the names, so it is read back once
        // the files exist. Overwriting the middle one afterwards changes its contents but not its
        // place. Its four bytes start like a bitmap but end long before a header would.
        const auto order = test::entriesInDirectoryOrder(in);
        std::ofstream(in / order.at(1)) << "BMno";
        return order;
    }

    // Covers what exists at the time of the call, so it comes after the files are written. Links
    // are passed over because fs::permissions follows them and would change the file they lead to,
    // or fail if there is none.
    void openToAll(const fs::path& folder) const
    {
        fs::permissions(folder, fs::perms::all);
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (!entry.is_symlink())
                fs::permissions(entry.path(), fs::perms::all);
    }

    fs::path in;
    fs::path out;
};

// Three runs share one target folder. The first stops at the middle name and clears the leftover
// of the name before it; the dry run clears nothing; the last skips the final name because of -n
// and clears that name's leftover.
TEST_F(CliOwnFilesTest, OnlyItsOwnLeftoversGoAndOnlyForNamesWrittenOrSkippedBeforeTheStop)
{
    // The run lists in directory order: the middle name stops it, the first is written before.
    const auto order = threeStoppedAtTheMiddle();
    ASSERT_EQ(order.size(), 3u);
    const std::string before = test::jpegNameFor(order[0]);
    const std::string stop = test::jpegNameFor(order[1]);
    const std::string after = test::jpegNameFor(order[2]);
    // For a.jpg these are names such as .a.jpg.backup, against .a.jpg.tw-left01 for a leftover.
    // They share the dot and the output's name, so matching on that prefix alone would delete
    // them.
    const std::vector<std::string> strangers{"." + before + ".backup", "." + before + ".swp123", "." + stop + ".orig01",
                                             "." + after + ".abcdef"};
    for (const auto& name : strangers)
        std::ofstream(out / name) << "someone's";
    programsOwn(out / ("." + before + ".tw-left01"));
    programsOwn(out / ("." + after + ".tw-left03"));
    const bool superuser = ::geteuid() == 0;
    // This name fits the leftover pattern and the open folder would let nobody delete it, so
    // ownership is all that sets it apart. Without root no second user's file can be made, and the
    // case is left out.
    if (superuser)
        std::ofstream(out / ("." + before + ".tw-other1")) << "another user's"; // root's; it runs as nobody
    openToAll(in);
    openToAll(out);

    const auto stopped = run({"-j", "1", "in", out.string()});
    ASSERT_EQ(stopped.exitStatus, 1) << stopped.err;
    EXPECT_THAT(stopped.err, HasSubstr(order[1]));
    ASSERT_TRUE(test::looksLikeJpeg(out / before));
    EXPECT_FALSE(fs::exists(out / ("." + before + ".tw-left01"))) << "its own leftover of a name it wrote";
    EXPECT_TRUE(fs::exists(out / ("." + after + ".tw-left03"))) << "a name after the stop";
    for (const auto& name : strangers)
        EXPECT_EQ(textOf(out / name), "someone's") << name;
    if (superuser) {
        EXPECT_EQ(textOf(out / ("." + before + ".tw-other1")), "another user's");
    }

    // With the broken bitmap gone the next runs reach the end, and an existing output gives -n a
    // reason to skip the last name.
    fs::remove(in / order[1]);
    programsOwn(out / after, "earlier");
    const auto dry = run({"-n", "--dry-run", "in", out.string()});
    EXPECT_EQ(dry.exitStatus, 0) << dry.err;
    EXPECT_TRUE(fs::exists(out / ("." + after + ".tw-left03"))) << "a dry run removes nothing";

    const auto skipping = run({"-n", "in", out.string()});
    EXPECT_EQ(skipping.exitStatus, 0) << skipping.err;
    EXPECT_FALSE(fs::exists(out / ("." + after + ".tw-left03"))) << "its own leftover of a name it skipped";
    EXPECT_EQ(textOf(out / after), "earlier");
    for (const auto& name : strangers)
        EXPECT_EQ(textOf(out / name), "someone's") << name;
}

TEST_F(CliOwnFilesTest, LeftoversOfNamesSkippedAfterTheStopStay)
{
    const auto order = threeStoppedAtTheMiddle();
    ASSERT_EQ(order.size(), 3u);
    const std::string before = test::jpegNameFor(order[0]);
    const std::string after = test::jpegNameFor(order[2]);
    openToAll(in);

    for (const char* jobs : {"1", "2"}) {
        // Both outer names get an output, so -n skips them, while the middle one has none and is
        // still tried and fails. Everything is laid out again for each job count because the
        // previous pass removed one leftover.
        for (const auto& skipped : {before, after}) {
            programsOwn(out / skipped, "earlier");
            programsOwn(out / ("." + skipped + ".tw-left01"));
        }
        openToAll(out);

        const auto stopped = run({"-n", "-j", jobs, "in", out.string()});
        ASSERT_EQ(stopped.exitStatus, 1) << stopped.err;
        EXPECT_THAT(stopped.err, HasSubstr(order[1]));
        EXPECT_FALSE(fs::exists(out / ("." + before + ".tw-left01"))) << jobs << " jobs: skipped before the stop";
        EXPECT_TRUE(fs::exists(out / ("." + after + ".tw-left01"))) << jobs << " jobs: skipped after the stop";
        EXPECT_EQ(textOf(out / after), "earlier");
    }
}

TEST_F(CliOwnFilesTest, ALinkInTheTargetTreeFailsTheFilesBelowItAndWhatItLeadsToStays)
{
    fs::create_directories(in / "sub" / "deeper");
    test::writeSmallBitmap(in / "a.bmp", 1);
    test::writeSmallBitmap(in / "sub" / "b.bmp", 2);
    test::writeSmallBitmap(in / "sub" / "deeper" / "c.bmp", 3);
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    programsOwn(elsewhere / "b.jpg", "not the run's");
    // Named like a leftover of b.jpg and owned by the program's user, so a clean-up that went
    // through the link would delete it.
    programsOwn(elsewhere / ".b.jpg.tw-abcdef", "looks like a leftover");
    openToAll(in);
    openToAll(out);
    openToAll(elsewhere);
    // The folder behind the link is open to all, so permissions do not stop a write there; the
    // unchanged snapshot has to come from the link not being followed.
    fs::create_directory_symlink(elsewhere, out / "sub");
    const auto before = filesIn(elsewhere);

    for (const std::string jobs : {"1", "4"}) {
        const auto result = run({"-rk", "-j", jobs, "in", out.string()});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_THAT(
            result.err,
            HasSubstr("tamblewick-cli: sub/b.bmp: Cannot create file " + (out / "sub" / "b.jpg").string() + ".\n"));
        EXPECT_THAT(result.err,
                    HasSubstr("tamblewick-cli: sub/deeper/c.bmp: Cannot create file "
                              + (out / "sub" / "deeper" / "c.jpg").string() + ".\n"));
        EXPECT_TRUE(test::looksLikeJpeg(out / "a.jpg"));
        EXPECT_EQ(filesIn(elsewhere), before) << "-j " << jobs;
        EXPECT_TRUE(fs::is_symlink(out / "sub"));
    }
}

// A target folder that forbids new files, so that the earlier file can only be written over.
class CliInPlaceTest : public CliOwnFilesTest {
protected:
    void SetUp() override
    {
        CliOwnFilesTest::SetUp();
        if (IsSkipped())
            return;
        test::writeSmallBitmap(in / "a.bmp", 1);
        openToAll(in);
        openToAll(out);
    }

    // Mode 0555 on the folder forbids adding, removing or renaming names in it, yet an existing
    // file can still be written if its own mode allows. Tests put the earlier file in place before
    // calling this.
    void close() const
    {
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(out.c_str(), test::nobodyUser, test::nobodyGroup), 0);
        }
        fs::permissions(out,
                        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec
                            | fs::perms::others_read | fs::perms::others_exec);
    }

    void TearDown() override
    {
        std::error_code gone; // a mounted target is gone with its mount
        // The path is still empty if the set-up was skipped. Otherwise write permission is given
        // back so that an ordinary user can delete the folder's contents.
        if (!out.empty())
            fs::permissions(out, fs::perms::all, gone);
    }
};

// A real full disk: a small file system filled to the last page, which only the superuser can
// mount. The new JPEG needs more pages than the earlier file holds.
TEST_F(CliInPlaceTest, AFullDiskLeavesTheEarlierJpegByteForByte)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser can mount a small file system to fill";
    const fs::path small = root / "small";
    fs::create_directory(small);
    if (::mount("tamblewick-test", small.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    // Used as a scope guard: the deleter unmounts instead of freeing, and runs on every way out of
    // the test, a failed assertion included. It is declared after the path it points to, so it
    // runs while that path still exists.
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> unmount(
        &small, [](const fs::path* folder) { ::umount2(folder->c_str(), MNT_DETACH); });
    out = small / "out";
    fs::create_directory(out);
    fs::permissions(out, fs::perms::all);
    // Noise compresses badly, which makes the JPEG large for 96 by 96 pixels; the fixed starting
    // state gives the same picture on every run.
    std::vector<std::vector<std::uint32_t>> noise(96, std::vector<std::uint32_t>(96));
    std::uint32_t state = 12345;
    for (auto& row : noise)
        for (auto& pixel : row)
            pixel = (state = state * 1664525u + 1013904223u) >> 8;
    test::BmpRecipe recipe;
    recipe.width = 96;
    recipe.height = 96;
    recipe.rows = noise;
    const auto bitmap = test::buildBmp(recipe);
    std::ofstream(in / "a.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bitmap.data()), static_cast<std::streamsize>(bitmap.size()));
    fs::permissions(in / "a.bmp", fs::perms::all);
    // With 4096-byte pages these 200 bytes occupy one page, so 3896 more bytes would fit even on
    // the full disk. A longer JPEG needs a new page and fails there.
    const std::string earlier(200, 'e');
    programsOwn(out / "a.jpg", earlier);
    fs::permissions(out / "a.jpg", fs::perms::all);
    {
        std::ofstream filler(out / "filler", std::ios::binary);
        const std::string page(4096, 'f');
        // Flushing after every page sends it to the file system at once, so the loop ends at the
        // first page that finds no room.
        while (filler.write(page.data(), static_cast<std::streamsize>(page.size())) && filler.flush()) {
        }
    }
    close();

    const auto full = run({"in", out.string()});
    EXPECT_EQ(full.exitStatus, 1);
    EXPECT_EQ(full.err, "tamblewick-cli: a.bmp: Stream write error.\n");
    EXPECT_EQ(textOf(out / "a.jpg"), earlier);

    fs::permissions(out, fs::perms::all);
    fs::remove(out / "filler");
    // Closed again so that the second run also has to write over the earlier file, this time with
    // room for it.
    close();
    const auto roomy = run({"in", out.string()});
    EXPECT_EQ(roomy.exitStatus, 0) << roomy.err;
    EXPECT_TRUE(test::looksLikeJpeg(out / "a.jpg"));
    fs::permissions(out, fs::perms::all);
}

TEST_F(CliInPlaceTest, ASecondNameOfAnotherFileIsRefused)
{
    const fs::path other = root / "other.jpg";
    programsOwn(other, "another file's bytes");
    fs::permissions(other, fs::perms::all);
    // Both names now lead to the same file, so writing over a.jpg in place would change other.jpg
    // too. The file's owner and mode would allow that write.
    fs::create_hard_link(other, out / "a.jpg");
    close();
    // If the limited user could still create files here, the program would not be forced to write
    // in place and the refusal below would prove nothing.
    if (const auto why = test::refusalMissing(test::limitedUserMayCreateIn(out), "make a file in a closed folder"))
        GTEST_SKIP() << *why;

    const auto result = run({"in", out.string()});

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "tamblewick-cli: a.bmp: Cannot create file " + (out / "a.jpg").string() + ".\n");
    EXPECT_EQ(textOf(other), "another file's bytes");
}

} // namespace
} // namespace tamblewick
