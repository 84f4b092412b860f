// tamblewick-cli's batch options, through the program as a user runs it: the tree (-r), kept
// dates (-p), the overwrite policy (-n, -u), --dry-run, the summary (-v) and --keep-density.

#include "cli_folders.h"
#include "support/bmp_builder.h"
#include "support/jpeg_inspect.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::UnorderedElementsAreArray;

// Every file below `folder`, as relative paths, with its bytes.
std::map<std::string, std::vector<std::uint8_t>> filesBelow(const fs::path& folder)
{
    // A sorted map keyed by relative path lets two trees be compared with a plain ==, names and
    // bytes at once. Folders leave no entry, so a tree of empty folders gives an empty map.
    std::map<std::string, std::vector<std::uint8_t>> files;
    // The iterator does not descend into linked folders by default, so a link loop cannot trap it.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = test::fileBytes(entry.path());
    return files;
}

std::vector<std::string> linesOf(const std::string& text)
{
    // A final newline gives no empty last line: "x\ny\n" yields two entries, so the size of the
    // result is the number of lines printed.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    // The parent folders are made on the way, so callers may write below a folder that does not
    // exist yet.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void setTimes(const fs::path& path, timespec accessed, timespec modified)
{
    // utimensat takes the access time first and the modification time second.
    const timespec times[2] = {accessed, modified};
    // With AT_SYMLINK_NOFOLLOW a link's own times would be set, not its target's. A failed ASSERT
    // here returns from this helper alone; the calling test goes on, marked as failed.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct stat statusOf(const fs::path& path)
{
    // Zeroed first, so that a failed stat is recorded as a test failure and still returns defined
    // values.
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

// A folder that the program may use whoever it runs as: as root it runs as nobody, so that
// permissions count; the test's folders are opened to it where it needs them.
class CliBatchTest : public test::CliReachableFolderTest {
protected:
    // Opens every folder and file below `folder` to the program.
    static void openToAll(const fs::path& folder)
    {
        // The folder itself comes first, since the iterator below does not report its own starting
        // point.
        fs::permissions(folder, fs::perms::all);
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            // fs::permissions follows links, so a link here would change the mode of whatever it
            // points to.
            if (entry.is_symlink())
                continue;
            // Folders need the execute bit to be entered; files get read and write for their owner
            // and for others, the class a program running as another user normally falls into.
            fs::permissions(entry.path(),
                            entry.is_directory() ? fs::perms::all
                                                 : fs::perms::owner_read | fs::perms::owner_write
                                    | fs::perms::group_read | fs::perms::others_read | fs::perms::others_write);
        }
    }
};

// A tree with what a real one holds: nested folders, names in any case, a folder named like a
// bitmap, a link to a folder and a link loop, an empty folder, a file that is no bitmap, a folder
// that cannot be read, and the targets inside the source.
class CliTreeTest : public CliBatchTest {
protected:
    void SetUp() override
    {
        CliBatchTest::SetUp();
        // A skip in the base class returns from that function alone, so it has to be asked for
        // here before root is used.
        if (IsSkipped())
            return;
        const fs::path in = root / "in";
        // The seed goes up by one for each file, so no two bitmaps of the tree are written with
        // the same one.
        std::uint32_t seed = 1;
        for (const char* name : {"a.bmp", "B.BMP", "sub/c.bmp", "sub/Mixed.Bmp", "sub/deep/d.bmp",
                                 "sub/deep/deeper/e.bmp", "folder.bmp/f.bmp", "locked/g.bmp"}) {
            fs::create_directories((in / name).parent_path());
            test::writeSmallBitmap(in / name, seed++);
        }
        std::ofstream(in / "notes.txt") << "not a bitmap";
        fs::create_directories(in / "empty");
        // The link's target is relative to the folder holding the link, so this leads to in/sub.
        // Were it followed, link.bmp/c.jpg and others would turn up beside the expected names.
        fs::create_directory_symlink("sub", in / "link.bmp");
        // From in/sub the target ".." is in itself, so a walk that followed it would come round to
        // the same folder again.
        fs::create_directory_symlink("..", in / "sub" / "loop");
        openToAll(in);
        // Closed only after openToAll, which would otherwise open it again, and after its bitmap
        // has been written into it.
        fs::permissions(in / "locked", fs::perms::none);
        // refusalMissing gives a reason when the limited user can read the file all the same;
        // locked is therefore true only where the closed folder really refuses.
        locked = !test::refusalMissing(test::limitedUserMayRead(in / "locked" / "g.bmp"), "read below a closed folder");
    }

    void TearDown() override
    {
        // Without its permissions an ordinary user could not list the folder to remove its
        // contents. The checks before it cover a set-up that stopped before the tree was made.
        if (!root.empty() && fs::exists(root / "in" / "locked"))
            fs::permissions(root / "in" / "locked", fs::perms::all);
    }

    // Makes a target folder inside the source. It is made after SetUp has opened the tree, so it
    // has to be opened to the program on its own.
    fs::path target(const std::string& name) const
    {
        const fs::path path = root / "in" / name;
        fs::create_directories(path);
        fs::permissions(path, fs::perms::all);
        return path;
    }

    // Whether the program's user is really kept out of the closed folder; the checks of the
    // refusal depend on it.
    bool locked = false;
    // The stem keeps its case and only the extension changes, so B.BMP becomes B.jpg. Nothing
    // below locked, link.bmp or loop belongs here.
    const std::set<std::string> expected{
        "a.jpg", "B.jpg", "sub/c.jpg", "sub/Mixed.jpg", "sub/deep/d.jpg", "sub/deep/deeper/e.jpg", "folder.bmp/f.jpg"};
};

TEST_F(CliTreeTest, EveryNumberOfJobsWritesTheSameTreeAndDryRunForetellsIt)
{
    // The tree written in the first round, against which the later numbers of jobs are compared.
    std::map<std::string, std::vector<std::uint8_t>> first;
    for (const std::string jobs : {"1", "2", "8"}) {
        SCOPED_TRACE("-j " + jobs);
        // Each round has a target of its own, so no round finds files of an earlier one in its
        // way. The earlier targets do lie in the source, where their .jpg files must not be taken
        // for input.
        const fs::path out = target("out" + jobs);
        // The dry run goes first, while the target is still empty, so what it lists cannot come
        // from files already written. -k carries both runs past the closed folder.
        const auto dry = run({"-rk", "--dry-run", "-j", jobs, "in", out.string()});
        EXPECT_THAT(filesBelow(out), IsEmpty()) << "a dry run writes nothing";
        // filesBelow does not show folders, so an empty folder made by the dry run would be seen
        // only here.
        EXPECT_THAT(test::entriesInDirectoryOrder(out), IsEmpty()) << "and makes no folder";

        const auto real = run({"-rk", "-j", jobs, "in", out.string()});
        const auto written = filesBelow(out);

        // Sets, because the order of the lines is not what is tested here.
        std::set<std::string> foretold;
        for (const auto& line : linesOf(dry.out)) {
            const std::size_t arrow = line.find(" -> ");
            ASSERT_NE(arrow, std::string::npos) << line;
            // The separator " -> " is four characters long, so the target starts at arrow + 4;
            // made relative to out, a line for sub/c.bmp gives "sub/c.jpg", the form filesBelow
            // uses.
            foretold.insert(fs::relative(line.substr(arrow + 4), out).string());
        }
        std::set<std::string> names;
        for (const auto& [name, bytes] : written) {
            names.insert(name);
            EXPECT_TRUE(test::looksLikeJpeg(out / name)) << name;
        }
        EXPECT_EQ(names, expected);
        EXPECT_EQ(foretold, names) << dry.out;
        // In the first round the comparison below is of the tree with itself; it tells something
        // from the second round on.
        if (first.empty())
            first = written;
        EXPECT_EQ(written, first) << "the same bytes at every number of jobs";

        if (locked) {
            const std::string failure = "tamblewick-cli: locked/: Cannot list the folder: Permission denied.\n";
            // With -k the other files are written, yet the one failure still shows in the exit
            // status.
            EXPECT_EQ(real.exitStatus, 1);
            EXPECT_EQ(real.err, failure);
            EXPECT_EQ(dry.exitStatus, 1);
            EXPECT_EQ(dry.err, failure);
        } else {
            EXPECT_EQ(real.exitStatus, 0) << real.err;
        }
    }
}

TEST_F(CliTreeTest, ListsEachFolderBeforeItsSubfoldersAndStopsAtTheFailingEntry)
{
    const fs::path out = target("out");
    const auto dry = run({"-rk", "--dry-run", "in", out.string()});
    std::vector<std::string> listed;
    // The source name is what stands before the arrow; it is collected in the order printed, which
    // is what this test is about.
    for (const auto& line : linesOf(dry.out))
        listed.push_back(line.substr(0, line.find(" -> ")));

    // A folder's own bitmaps come first, then its subfolders, each as a whole.
    const auto position = [&](const std::string& name) {
        // A name that is not listed gets the index listed.size(), behind all others.
        return std::find(listed.begin(), listed.end(), name) - listed.begin();
    };
    // Taking the larger index of the two demands that both bitmaps come before the subfolder,
    // while leaving open which of them is first: that depends on the order of the directory.
    EXPECT_LT(std::max(position("a.bmp"), position("B.BMP")), position("sub/c.bmp"));
    EXPECT_LT(std::max(position("sub/c.bmp"), position("sub/Mixed.Bmp")), position("sub/deep/d.bmp"));
    EXPECT_LT(position("sub/deep/d.bmp"), position("sub/deep/deeper/e.bmp"));
    EXPECT_EQ(listed.size(), expected.size()) << dry.out;

    if (!locked)
        GTEST_SKIP() << "the program's user may read the closed folder";
    // Without --keep-going the closed folder ends the run at its place: what comes before it in
    // the order is written, nothing after it.
    // One job, so that no file after it is begun (whose folder would then be made).
    const auto real = run({"-r", "-j", "1", "in", out.string()});
    EXPECT_EQ(real.exitStatus, 1);
    EXPECT_EQ(real.err, "tamblewick-cli: locked/: Cannot list the folder: Permission denied.\n");
    // Where "locked" stands among its neighbours is up to the file system, so the expected result
    // is worked out from the order the directory really gives.
    const auto walk = test::entriesInDirectoryOrder(root / "in");
    const auto lockedAt = std::find(walk.begin(), walk.end(), "locked") - walk.begin();
    // Both folders hold bitmaps, so each appears in the target once the run has got to it.
    for (const std::string folder : {"sub", "folder.bmp"}) {
        // If the directory gives sub, locked, folder.bmp, then lockedAt is 1: sub at 0 must have
        // been made in the target, folder.bmp at 2 must not.
        const bool before = std::find(walk.begin(), walk.end(), folder) - walk.begin() < lockedAt;
        EXPECT_EQ(fs::exists(out / folder), before) << folder;
    }
}

TEST_F(CliTreeTest, TargetFolderThatCannotBeMadeFailsItsFilesAndTheRunGoesOn)
{
    const fs::path out = target("out");
    // A plain file has the name that the target's subfolder needs, so making a folder at or below
    // that path fails even with every permission given.
    std::ofstream(out / "sub") << "a file where a folder should be";
    fs::permissions(out / "sub", fs::perms::all);

    const auto result = run({"-rk", "in", out.string()});

    EXPECT_EQ(result.exitStatus, 1);
    // Only a part is looked for, since other files below sub and the closed folder may add lines
    // of their own.
    EXPECT_THAT(result.err,
                HasSubstr("tamblewick-cli: sub/c.bmp: Cannot create folder " + (out / "sub").string()
                          + ": Not a directory.\n"));
    // One file beside the blocked name and one in another subfolder show that the failure stayed
    // with the files below sub.
    EXPECT_TRUE(test::looksLikeJpeg(out / "a.jpg"));
    EXPECT_TRUE(test::looksLikeJpeg(out / "folder.bmp" / "f.jpg"));
}

TEST_F(CliBatchTest, PreserveTimesGivesEachFileItsBitmapsTimesToTheNanosecond)
{
    const fs::path in = root / "in";
    fs::create_directories(in / "sub");
    test::writeSmallBitmap(in / "a.bmp", 1);
    test::writeSmallBitmap(in / "sub" / "b.bmp", 2);
    // An earlier file in a folder the program may not add to: the bytes are written over it.
    const fs::path closed = root / "closed";
    fs::create_directories(closed);
    // This file has to exist beforehand, because once the folder is closed the program can no
    // longer add one.
    std::ofstream(closed / "a.jpg") << "earlier";
    openToAll(in);
    // Gives a.jpg its write permission for others; the folder alone is closed again further down.
    openToAll(closed);
    // The program may set times only on a file of its own user.
    if (::geteuid() == 0) {
        // Setting explicit times takes ownership of the file, not just write permission. As root
        // the test owns the file while the program runs as nobody, so the file is handed over.
        ASSERT_EQ(::chown((closed / "a.jpg").c_str(), test::nobodyUser, test::nobodyGroup), 0);
    }
    // Read and execute without write: the files inside can be reached and written, but no name can
    // be added, removed or renamed. Replacing a.jpg through a new file is thus ruled out.
    fs::permissions(closed,
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec
                        | fs::perms::others_read | fs::perms::others_exec);
    // Open again at the end, so that the folder can be removed.
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> reopen(
        &closed, [](const fs::path* folder) { fs::permissions(*folder, fs::perms::all); });
    const fs::path open = root / "open";
    fs::create_directories(open);
    fs::permissions(open, fs::perms::all);

    // The two times differ and both have odd nanoseconds, so swapped times or a loss of precision
    // would show.
    const timespec accessed{1'400'000'000, 987'654'321};
    const timespec modified{1'500'000'000, 123'456'789};
    setTimes(in / "a.bmp", accessed, modified);
    // The fractions are near both ends of the range, 1 and 999,999,999 nanoseconds.
    setTimes(in / "sub" / "b.bmp", {1'300'000'000, 1}, {1'300'000'001, 999'999'999});

    const auto result = run({"-rp", "in", open.string()});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // timespec has no comparison of its own; seconds and nanoseconds both have to agree.
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    EXPECT_TRUE(same(statusOf(open / "a.jpg").st_mtim, modified));
    EXPECT_TRUE(same(statusOf(open / "a.jpg").st_atim, accessed));
    EXPECT_TRUE(same(statusOf(open / "sub" / "b.jpg").st_mtim, timespec{1'300'000'001, 999'999'999}));

    // Again into the same folder: each .jpg is replaced, and the new one has the times too.
    setTimes(in / "a.bmp", accessed, modified);
    // A new file put in the old one's place has another inode number, while writing over the old
    // file would keep it.
    const ino_t before = statusOf(open / "a.jpg").st_ino;
    const auto again = run({"-rp", "in", open.string()});
    ASSERT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_NE(statusOf(open / "a.jpg").st_ino, before) << "not replaced";
    EXPECT_TRUE(same(statusOf(open / "a.jpg").st_mtim, modified));
    EXPECT_TRUE(same(statusOf(open / "a.jpg").st_atim, accessed));

    // Where the user can make files in the closed folder regardless, the last part would not test
    // writing over the file in place, so it is skipped.
    if (const auto why = test::refusalMissing(test::limitedUserMayCreateIn(closed), "make a file in a closed folder"))
        GTEST_SKIP() << *why;
    // The run before has read the bitmap, which may have moved its access time.
    setTimes(in / "a.bmp", accessed, modified);
    // Without -r, since the bitmap in sub would need a folder that cannot be made in the closed
    // target.
    const auto inPlace = run({"-p", in.string(), closed.string()});
    EXPECT_EQ(inPlace.exitStatus, 0) << inPlace.err;
    // Looked at before the file is read, which may move its access time.
    EXPECT_TRUE(same(statusOf(closed / "a.jpg").st_mtim, modified));
    EXPECT_TRUE(same(statusOf(closed / "a.jpg").st_atim, accessed));
    // Comes last because it reads the file.
    EXPECT_TRUE(test::looksLikeJpeg(closed / "a.jpg"));
}

enum class Age { older, equal, newer };

// One row of the table below: an option, the state of the earlier .jpg, and what must become of
// it.
struct Policy {
    // Becomes the end of the test's name, for which GoogleTest allows letters, digits and
    // underscores and wants each one unique.
    const char* label;
    // Empty for a run without a policy option.
    const char* option;
    Age earlier; // the .jpg's time against its bitmap's
    bool readOnly; // the earlier .jpg has no write bits
    bool replaced; // else the earlier file stays, and its bitmap (not valid) is not read
    int exitStatus;
};

// The fixture is a ::testing::Test already, so the parameter is added through WithParamInterface;
// TestWithParam would bring in a second Test base.
class CliPolicyTest : public CliBatchTest, public ::testing::WithParamInterface<Policy> {};

TEST_P(CliPolicyTest, LeavesOrReplacesTheEarlierFile)
{
    const Policy& row = GetParam();
    const fs::path in = root / "in";
    const fs::path out = root / "out";
    fs::create_directories(out);
    fs::create_directories(in);
    if (row.replaced)
        test::writeSmallBitmap(in / "a.bmp");
    else
        writeBytes(in / "a.bmp", {'B', 'M', 'n', 'o'}); // reading it would fail the run
    // b.bmp has no earlier .jpg, so it must be converted under every policy and whatever becomes
    // of a.bmp.
    test::writeSmallBitmap(in / "b.bmp", 2);
    std::ofstream(out / "a.jpg") << "earlier";
    openToAll(in);
    openToAll(out);
    // Done after openToAll, which would give the write bits back.
    if (row.readOnly)
        fs::permissions(out / "a.jpg", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    const timespec bitmapTime{1'600'000'000, 500'000'000};
    // The times are set after the last write to either file, as a write would move them to the
    // present.
    setTimes(in / "a.bmp", bitmapTime, bitmapTime);
    // One second is enough to tell the ages apart: for older, the .jpg gets 1,599,999,999.5 s
    // against the bitmap's 1,600,000,000.5 s; for equal, the same time to the nanosecond.
    const long long shift = row.earlier == Age::older ? -1 : row.earlier == Age::newer ? 1 : 0;
    const timespec earlierTime{bitmapTime.tv_sec + shift, bitmapTime.tv_nsec};
    setTimes(out / "a.jpg", earlierTime, earlierTime);

    // -k lets b.bmp be converted in the row where a.bmp fails.
    std::vector<std::string> arguments{"-k", "-j", "2", "in", out.string()};
    // Tests the first character: an empty option must add no argument at all, rather than an empty
    // one that would be read as a path.
    if (*row.option)
        arguments.insert(arguments.begin(), row.option);
    const auto result = run(arguments);

    EXPECT_EQ(result.exitStatus, row.exitStatus) << result.err;
    EXPECT_TRUE(test::looksLikeJpeg(out / "b.jpg"));
    if (row.replaced) {
        EXPECT_TRUE(test::looksLikeJpeg(out / "a.jpg"));
    } else {
        EXPECT_EQ(test::readWhole(out / "a.jpg"), "earlier");
    }
    // For the failing row the message is not checked here, only the status and that the earlier
    // file stays.
    if (row.exitStatus == 0) {
        EXPECT_THAT(result.err, IsEmpty());
    }
}

// The equal row is the boundary of -u: a .jpg exactly as old as its bitmap counts as up to date.
// The rows with -n stay skipped whichever file is newer, and a read-only .jpg is no error as long
// as it is skipped.
INSTANTIATE_TEST_SUITE_P(Earlier, CliPolicyTest,
                         ::testing::Values(Policy{"replaced_by_default", "", Age::newer, false, true, 0},
                                           Policy{"no_clobber_older", "-n", Age::older, false, false, 0},
                                           Policy{"no_clobber_newer", "--no-clobber", Age::newer, false, false, 0},
                                           Policy{"no_clobber_read_only", "-n", Age::older, true, false, 0},
                                           Policy{"update_older", "-u", Age::older, false, true, 0},
                                           Policy{"update_equal", "-u", Age::equal, false, false, 0},
                                           Policy{"update_newer", "--update", Age::newer, false, false, 0},
                                           Policy{"update_newer_read_only", "-u", Age::newer, true, false, 0},
                                           // Out of date but closed: it fails as without -u, and stays.
                                           Policy{"update_older_read_only", "-u", Age::older, true, false, 1}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST_F(CliBatchTest, UpdateOnlyConvertsWhatChangedAndADryRunSaysSo)
{
    const fs::path in = root / "in";
    const fs::path out = root / "out";
    fs::create_directories(out);
    fs::create_directories(in / "sub");
    for (const char* name : {"a.bmp", "b.bmp", "sub/c.bmp"})
        test::writeSmallBitmap(in / name);
    openToAll(in);
    openToAll(out);
    // -p gives each .jpg the times of its bitmap, so all three pairs start out equal, which -u
    // takes as up to date.
    ASSERT_EQ(run({"-rp", "in", out.string()}).exitStatus, 0);
    // Only b.bmp is moved on, past the time its .jpg took over from it.
    setTimes(in / "b.bmp", {1'900'000'000, 0}, {1'900'000'000, 0});

    const auto dry = run({"-ru", "--dry-run", "in", out.string()});
    EXPECT_EQ(dry.exitStatus, 0) << dry.err;
    const auto lines = linesOf(dry.out);
    // A skipped file is told with its source name alone, a file to be converted with its target as
    // well.
    const std::vector<std::string> foretold{"skip a.bmp", "b.bmp -> " + (out / "b.jpg").string(), "skip sub/c.bmp"};
    EXPECT_THAT(lines, UnorderedElementsAreArray(foretold));

    const auto before = statusOf(out / "a.jpg").st_ino;
    const auto update = run({"-ruv", "in", out.string()});
    EXPECT_EQ(update.exitStatus, 0) << update.err;
    const auto report = linesOf(update.out);
    // The real run lists only what it writes: one line for b.bmp and the summary, with the two
    // skipped files merely counted.
    ASSERT_EQ(report.size(), 2u) << update.out;
    EXPECT_EQ(report[0], "b.bmp -> " + (out / "b.jpg").string());
    EXPECT_THAT(report[1], MatchesRegex("1 file written, 2 skipped, 0 failed; .*"));
    // An unchanged inode number shows that a.jpg was not replaced by a new file with the same
    // content.
    EXPECT_EQ(statusOf(out / "a.jpg").st_ino, before) << "a skipped file is not written again";
}

TEST_F(CliBatchTest, SummaryCountsWhatWasWrittenSkippedAndFailed)
{
    const fs::path in = root / "in";
    const fs::path out = root / "out";
    fs::create_directories(out);
    // Three bitmaps of 600 x 600 at 24 bits: 1,080,054 bytes each.
    test::BmpRecipe recipe;
    // A row takes 600 x 3 = 1800 bytes, a multiple of four and so without padding; 600 rows and 54
    // bytes of headers give the size above. Three files make 3,240,162 bytes, the 3.24 MB expected
    // below.
    recipe.width = 600;
    recipe.height = 600;
    recipe.rows.assign(600, std::vector<std::uint32_t>(600, 0x336699));
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        writeBytes(in / name, test::buildBmp(recipe));
    // Ends after the signature, so reading its header fails. Its two bytes are too few to alter
    // the rounded total.
    writeBytes(in / "bad.bmp", {'B', 'M'});
    test::writeSmallBitmap(in / "kept.bmp");
    // With -n this earlier file makes kept.bmp the one skipped.
    std::ofstream(out / "kept.jpg") << "earlier";
    openToAll(in);
    openToAll(out);

    // The target as given, absolute and relative: the sizes are those of the files written.
    for (const std::string& target : {out.string(), std::string("out")}) {
        SCOPED_TRACE(target);
        // Under -n the files of the first round would be skipped in the second, so they are
        // removed; kept.jpg stays to be skipped again.
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            fs::remove(out / name);
        const auto result = run({"-nkv", "-j", "2", "in", target});

        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "tamblewick-cli: bad.bmp: Stream read error.\n");
        const auto lines = linesOf(result.out);
        ASSERT_EQ(lines.size(), 4u) << result.out;
        // The summary is the last line and is left out. With two jobs the others may come in any
        // order, hence the set.
        std::set<std::string> written(lines.begin(), lines.end() - 1);
        EXPECT_EQ(written,
                  (std::set<std::string>{"a.bmp -> " + target + "/a.jpg", "b.bmp -> " + target + "/b.jpg",
                                         "c.bmp -> " + target + "/c.jpg"}));
        // Taken from the files themselves, by the absolute path, whichever way the target was
        // given to the program.
        const auto jpegBytes =
            fs::file_size(out / "a.jpg") + fs::file_size(out / "b.jpg") + fs::file_size(out / "c.jpg");
        char megabytes[64];
        // A megabyte is 1,000,000 bytes here, with two decimals as in the program's own line.
        std::snprintf(megabytes, sizeof megabytes, "3.24 MB read, %.2f MB written; ",
                      static_cast<double>(jpegBytes) / 1e6);
        // The pattern has to match the whole line. The time taken is left open except for its two
        // decimals.
        EXPECT_THAT(
            lines.back(),
            MatchesRegex(std::string("3 files written, 1 skipped, 1 failed; ") + megabytes + "[0-9]+\\.[0-9][0-9] s"));
    }
}

TEST_F(CliBatchTest, SecondNameForOneOutputIsStillAnErrorUnderNoClobber)
{
    const fs::path in = root / "in";
    const fs::path out = root / "out";
    fs::create_directories(out);
    fs::create_directories(in);
    // Both "a.bmp" and "a.BMP" are new; the second would replace what the first wrote.
    test::writeSmallBitmap(in / "a.bmp", 1);
    // The two names differ only in the case of the extension and both lead to a.jpg, so this needs
    // a file system that tells case apart.
    test::writeSmallBitmap(in / "a.BMP", 3);
    openToAll(in);
    openToAll(out);

    // Runs before the real one, into a target still empty, so that it has to foresee the clash
    // rather than find the file there.
    const auto dry = run({"-n", "--dry-run", "in", out.string()});
    const auto real = run({"-nk", "in", out.string()});
    EXPECT_EQ(real.exitStatus, 1);
    EXPECT_EQ(dry.exitStatus, 1);
    EXPECT_THAT(real.err, HasSubstr("already written for"));
    // The whole text is compared, so the dry run must also name the same files in the same roles.
    EXPECT_EQ(dry.err, real.err);
    EXPECT_EQ(linesOf(dry.out).size(), 1u) << dry.out;
    // One of the two was converted; the clash costs only the second.
    EXPECT_EQ(filesBelow(out).size(), 1u);
}

// The JFIF density for a bitmap's declared pixels per metre.
struct Density {
    const char* label;
    // Signed, as in the bitmap's header, so that negative values can be tried.
    std::int32_t perMetreX;
    std::int32_t perMetreY;
    int unit; // 0: none, 1:1; 1: dots per inch
    // The densities expected in the JFIF header; both are 1 where the unit is 0.
    int x;
    int y;
};

class CliDensityTest : public CliBatchTest, public ::testing::WithParamInterface<Density> {};

TEST_P(CliDensityTest, KeepDensityStatesTheBitmapsResolution)
{
    const Density& row = GetParam();
    test::BmpRecipe recipe;
    recipe.width = 5;
    recipe.height = 3;
    recipe.rows.assign(3, std::vector<std::uint32_t>{0x102030, 0xFFFFFF, 0, 0x808080, 0xFF0000});
    auto bytes = test::buildBmp(recipe);
    // The info header holds the horizontal resolution at bytes 38 to 41 and the vertical one at 42
    // to 45, lowest byte first: 2835 is 0x0B13, so byte 38 becomes 0x13 and byte 39 0x0B.
    for (int i = 0; i < 4; ++i) {
        // The cast to unsigned keeps a negative number's two's complement pattern for the shifts:
        // -11811 is written as 0xFFFFD1DD.
        bytes[38 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(row.perMetreX) >> (8 * i));
        bytes[42 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(row.perMetreY) >> (8 * i));
    }
    writeBytes(root / "in" / "scan.bmp", bytes);
    openToAll(root / "in");
    for (const char* out : {"kept", "plain"}) {
        fs::create_directories(root / out);
        fs::permissions(root / out, fs::perms::all);
    }

    // The same bitmap is converted with and without the option, so that the two files can be
    // compared byte by byte.
    ASSERT_EQ(run({"--keep-density", "in", (root / "kept").string()}).exitStatus, 0);
    ASSERT_EQ(run({"in", (root / "plain").string()}).exitStatus, 0);

    const auto kept = test::fileBytes(root / "kept" / "scan.jpg");
    const auto jfif = test::inspectJpeg(kept).jfif;
    // An ASSERT, because the lines below read through the optional.
    ASSERT_TRUE(jfif.has_value());
    EXPECT_EQ(jfif->densityUnit, row.unit);
    EXPECT_EQ(jfif->xDensity, row.x);
    EXPECT_EQ(jfif->yDensity, row.y);

    // Without the option the file says 1:1, and only the density's bytes tell the two apart.
    const auto plain = test::fileBytes(root / "plain" / "scan.jpg");
    const auto plainJfif = test::inspectJpeg(plain).jfif;
    ASSERT_TRUE(plainJfif.has_value());
    EXPECT_EQ(plainJfif->densityUnit, 0);
    EXPECT_EQ(plainJfif->xDensity, 1);
    EXPECT_EQ(plainJfif->yDensity, 1);
    // The equal size is required first: the comparisons below walk both files over the length of
    // kept.
    ASSERT_EQ(kept.size(), plain.size());
    // APP0 holds the unit and both densities at bytes 13 to 17 of the file.
    EXPECT_TRUE(std::equal(kept.begin(), kept.begin() + 13, plain.begin()));
    // Bytes 13 to 17 are left out of both comparisons: one for the unit and two for each density.
    EXPECT_TRUE(std::equal(kept.begin() + 18, kept.end(), plain.begin() + 18));
}

// Dots per inch are pixels per metre times 0.0254, rounded to nearest: 11811 gives 299.9994, so
// 300; 19 gives 0.48, so 0; 20 gives 0.51, so 1. The JFIF fields have 16 bits: 2,580,118 comes to
// 65535 and still fits, 2,600,000 comes to 66040 and does not. If either axis is zero, negative or
// out of range, both fall back to 1:1 without a unit.
INSTANTIATE_TEST_SUITE_P(
    Resolutions, CliDensityTest,
    ::testing::Values(Density{"dpi_72", 2835, 2835, 1, 72, 72}, Density{"dpi_96", 3780, 3780, 1, 96, 96},
                      Density{"dpi_300", 11811, 11811, 1, 300, 300}, Density{"dpi_600", 23622, 23622, 1, 600, 600},
                      Density{"unequal_axes", 11811, 23622, 1, 300, 600}, Density{"none", 0, 0, 0, 1, 1},
                      Density{"negative", -11811, 11811, 0, 1, 1}, Density{"one_axis_missing", 11811, 0, 0, 1, 1},
                      Density{"rounds_to_zero", 19, 19, 0, 1, 1}, Density{"rounds_to_one", 20, 20, 1, 1, 1},
                      Density{"above_65535_dpi", 2'600'000, 2'600'000, 0, 1, 1},
                      Density{"at_65535_dpi", 2'580'118, 2'580'118, 1, 65535, 65535}),
    [](const auto& row) { return std::string(row.param.label); });

} // namespace
} // namespace tamblewick
