// Two listed names for one output file: the later name fails and the earlier file stays, on every
// kind of target, while whatever merely looks like an earlier output (a link, a hard link from an
// earlier day, a freed inode number taken by someone else's file, another run's file) is no
// collision.

#include "cli/run_program.h"
#include "conversion/run/conversion_engine.h"
#include "conversion/transcoding/picture_holder.h"
#include "conversion/transcoding/transcoder.h"
#include "errors/errors.h"
#include "platform/case_folding.h"
#include "platform/current_directory.h"
#include "support/fuse_exfat_mount.h"
#include "support/recording_window.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#ifndef TAMBLEWICK_CLI
#define TAMBLEWICK_CLI ""
#endif

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kQuality = 50;
constexpr std::chrono::seconds kProgramLimit{120};

std::vector<std::uint8_t> jpegAlone(const fs::path& source, const std::string& name)
{
    return test::jpegConvertedAlone(source, name, kQuality);
}

bool isCompleteJpeg(const std::vector<std::uint8_t>& bytes)
{
    return bytes.size() > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[bytes.size() - 2] == 0xFF
        && bytes.back() == 0xD9;
}

struct EngineOutcome {
    std::string error; // empty when the run finished
    int position = 0;
};

// The listed names of `source` converted into `target` by the engine, as a run lists them.
EngineOutcome convert(const fs::path& source, const fs::path& target, std::vector<std::string> names, int jobs,
                      ConversionEngine::MakePreparer makePreparer = {})
{
    const CurrentDirectoryGuard restore;
    EXPECT_TRUE(changeCurrentDirectory(source.string()));
    test::RecordingWindow window;
    window.fileList = std::move(names);
    ConversionEngine::Options options;
    options.jobs = jobs;
    options.makePreparer = std::move(makePreparer);
    ConversionEngine engine(std::move(options));
    EngineOutcome outcome;
    try {
        engine.convertListedFiles(window, RunSettings{target.string(), kQuality},
                                  static_cast<int>(window.fileList.size()));
    } catch (...) {
        outcome.error = errorMessage(std::current_exception());
    }
    outcome.position = window.position;
    return outcome;
}

std::string collisionMessage(const fs::path& output, const std::string& name, const std::string& earlier)
{
    return "Cannot create file " + output.string() + " for " + name + ": already written for " + earlier;
}

class Folders {
public:
    Folders() { fs::create_directories(out); }

    fs::path bitmap(const std::string& name, std::uint32_t seed) const
    {
        fs::create_directories(in);
        test::writeSmallBitmap(in / name, seed);
        return in / name;
    }

    const test::TempDir temp;
    const fs::path in = temp.path() / "in";
    const fs::path out = temp.path() / "out";
};

// ----- Links in the target ---------------------------------------------------------------------

struct LinkCase {
    const char* label;
    // Makes out/b.jpg a link; returns what must stay untouched behind it (empty: nothing).
    fs::path (*makeLink)(const Folders& folders);
    friend std::ostream& operator<<(std::ostream& out, const LinkCase& row) { return out << row.label; }
};

class LinkInTheTarget : public testing::TestWithParam<LinkCase> {};

// Committing b.jpg renames over the link itself; whatever it leads to stays as it was.
TEST_P(LinkInTheTarget, IsReplacedByItsOwnJpegAndWhatItLeadsToStays)
{
    for (const int jobs : {1, 2}) {
        const Folders folders;
        folders.bitmap("a.bmp", 1);
        folders.bitmap("b.bmp", 2);
        const fs::path behind = GetParam().makeLink(folders);
        const auto behindBefore = behind.empty() ? std::vector<std::uint8_t>() : test::fileBytes(behind);

        const EngineOutcome outcome = convert(folders.in, folders.out, {"a.bmp", "b.bmp"}, jobs);

        EXPECT_EQ(outcome.error, "") << jobs << " jobs";
        EXPECT_FALSE(fs::is_symlink(folders.out / "b.jpg"));
        EXPECT_EQ(test::fileBytes(folders.out / "b.jpg"), jpegAlone(folders.in, "b.bmp"));
        EXPECT_EQ(test::fileBytes(folders.out / "a.jpg"), jpegAlone(folders.in, "a.bmp"));
        if (!behind.empty() && behind != folders.out / "a.jpg") {
            EXPECT_EQ(test::fileBytes(behind), behindBefore);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Links, LinkInTheTarget,
                         testing::Values(LinkCase{"ToTheEarlierOutput",
                                                  [](const Folders& f) {
                                                      fs::create_symlink("a.jpg", f.out / "b.jpg");
                                                      return f.out / "a.jpg";
                                                  }},
                                         LinkCase{"ToAReadOnlyFile",
                                                  [](const Folders& f) {
                                                      const fs::path kept = f.temp.path() / "kept.jpg";
                                                      std::ofstream(kept) << "kept";
                                                      fs::permissions(kept, fs::perms::owner_read);
                                                      fs::create_symlink(kept, f.out / "b.jpg");
                                                      return kept;
                                                  }},
                                         LinkCase{"ToAFolder",
                                                  [](const Folders& f) {
                                                      fs::create_directories(f.temp.path() / "folder");
                                                      fs::create_directory_symlink(f.temp.path() / "folder",
                                                                                   f.out / "b.jpg");
                                                      return fs::path();
                                                  }},
                                         LinkCase{"Dangling",
                                                  [](const Folders& f) {
                                                      fs::create_symlink("nowhere.jpg", f.out / "b.jpg");
                                                      return fs::path();
                                                  }}),
                         [](const auto& row) { return std::string(row.param.label); });

// Two outputs of an earlier day that are one file: each name now gets a file of its own.
TEST(OutputCollisionTest, AHardLinkBetweenTwoEarlierOutputsIsNoCollision)
{
    const Folders folders;
    folders.bitmap("a.bmp", 1);
    folders.bitmap("b.bmp", 2);
    std::ofstream(folders.out / "a.jpg") << "earlier";
    fs::create_hard_link(folders.out / "a.jpg", folders.out / "b.jpg");

    const EngineOutcome outcome = convert(folders.in, folders.out, {"a.bmp", "b.bmp"}, 2);

    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(test::fileBytes(folders.out / "a.jpg"), jpegAlone(folders.in, "a.bmp"));
    EXPECT_EQ(test::fileBytes(folders.out / "b.jpg"), jpegAlone(folders.in, "b.bmp"));
}

// Another program puts a byte-identical copy of a committed output in a later name's place, as a
// second name of the very file: size and modification time are the output's, only the change
// time shows that the file is no longer as the run left it. Replacing that name harms nothing.
TEST(OutputCollisionTest, AnIdenticalCopyOfAnOutputMadeSinceIsNoCollision)
{
    const Folders folders;
    folders.bitmap("a.bmp", 1);
    folders.bitmap("b.bmp", 2);
    folders.bitmap("c.bmp", 3);
    const auto makePreparer = [&](const RunSettings& settings, BandHelp*) -> ConversionEngine::PrepareFile {
        auto transcode = ConversionEngine::transcodingPreparer(settings);
        return [&, transcode](const std::string& name, PictureHolder& holder) {
            if (name == "c.bmp") {
                // Past the clock tick of the commit, where the kernel keeps change times coarsely.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                fs::create_hard_link(folders.out / "a.jpg", folders.out / "c.jpg");
            }
            return transcode(name, holder);
        };
    };

    // One job: the run's thread prepares c.bmp only after a.jpg is in place (b.bmp may be prepared
    // while a.jpg waits for the disk).
    const EngineOutcome outcome = convert(folders.in, folders.out, {"a.bmp", "b.bmp", "c.bmp"}, 1, makePreparer);

    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(test::fileBytes(folders.out / "a.jpg"), jpegAlone(folders.in, "a.bmp"));
    EXPECT_EQ(test::fileBytes(folders.out / "b.jpg"), jpegAlone(folders.in, "b.bmp"));
    EXPECT_EQ(test::fileBytes(folders.out / "c.jpg"), jpegAlone(folders.in, "c.bmp"));
}

// Another program removes a committed output and makes a file of its own, which takes the freed
// inode number, under a later name's output path: that file is not the run's, so it is replaced.
TEST(OutputCollisionTest, AFreedInodeNumberTakenByAnotherFileIsNoCollision)
{
    const Folders folders;
    folders.bitmap("a.bmp", 1);
    folders.bitmap("b.bmp", 2);
    folders.bitmap("c.bmp", 3);
    bool reused = false;
    const auto makePreparer = [&](const RunSettings& settings, BandHelp*) -> ConversionEngine::PrepareFile {
        auto transcode = ConversionEngine::transcodingPreparer(settings);
        return [&, transcode](const std::string& name, PictureHolder& holder) {
            if (name == "c.bmp") {
                struct stat committed {};
                EXPECT_EQ(::stat((folders.out / "a.jpg").c_str(), &committed), 0);
                fs::remove(folders.out / "a.jpg");
                // The file system hands the freed number out again soon, but not always first.
                for (int attempt = 0; attempt < 64 && !reused; ++attempt) {
                    const fs::path other =
                        folders.temp.path() / "out" / (std::string("other") + std::to_string(attempt));
                    std::ofstream(other) << "someone else's file\n";
                    struct stat made {};
                    reused = ::stat(other.c_str(), &made) == 0 && made.st_ino == committed.st_ino;
                    if (reused)
                        fs::rename(other, folders.out / "c.jpg");
                }
            }
            return transcode(name, holder);
        };
    };

    // One job: the run's thread prepares c.bmp only after a.jpg is in place (b.bmp may be prepared
    // while a.jpg waits for the disk).
    const EngineOutcome outcome = convert(folders.in, folders.out, {"a.bmp", "b.bmp", "c.bmp"}, 1, makePreparer);

    if (!reused)
        GTEST_SKIP() << "the file system gave the freed inode number to none of 64 new files";
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(test::fileBytes(folders.out / "b.jpg"), jpegAlone(folders.in, "b.bmp"));
    EXPECT_EQ(test::fileBytes(folders.out / "c.jpg"), jpegAlone(folders.in, "c.bmp"));
    EXPECT_FALSE(fs::exists(folders.out / "a.jpg"));
}

// ----- Two names for one output: ordinary and case-folding targets -----------------------------

enum class Target { ordinary, fuseExfat };

struct SpellingCase {
    const char* label;
    Target target;
    const char* firstSpelling; // listed first
    const char* laterSpelling; // listed last
    friend std::ostream& operator<<(std::ostream& out, const SpellingCase& row) { return out << row.label; }
};

class SecondSpellingAtTheEnd : public testing::TestWithParam<SpellingCase> {};

TEST_P(SecondSpellingAtTheEnd, FailsAndKeepsTheFirstFile)
{
    constexpr int kCount = 300;
    const Folders folders;
    std::optional<test::FuseExfatMount> mount;
    fs::path out = folders.out;
    if (GetParam().target == Target::fuseExfat) {
        mount.emplace(folders.temp.path());
        if (!mount->mounted())
            GTEST_SKIP() << "no FUSE exFAT mount: " << mount->whyNot();
        out = mount->root();
    }
    const std::string first = GetParam().firstSpelling;
    const std::string later = GetParam().laterSpelling;
    std::vector<std::string> names{first};
    folders.bitmap(first, 1);
    for (int i = 1; i < kCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "n%04d.bmp", i);
        names.emplace_back(name);
        folders.bitmap(name, static_cast<std::uint32_t>(i + 1));
    }
    folders.bitmap(later, 9999);
    names.push_back(later);

    const EngineOutcome outcome = convert(folders.in, out, names, 2);

    EXPECT_EQ(outcome.error, collisionMessage(out / test::jpegNameFor(later), later, first));
    EXPECT_EQ(outcome.position, kCount);
    EXPECT_EQ(test::fileBytes(out / test::jpegNameFor(first)), jpegAlone(folders.in, first));
    EXPECT_EQ(test::fileBytes(out / "n0299.jpg"), jpegAlone(folders.in, "n0299.bmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SecondSpellingAtTheEnd,
    testing::Values(SpellingCase{"OrdinarySameOutputName", Target::ordinary, "n0000.bmp", "n0000.BMP"},
                    SpellingCase{"FuseExfatOtherCase", Target::fuseExfat, "n0000.bmp", "N0000.BMP"},
                    SpellingCase{"FuseExfatOtherCaseOfTheOutputOnly", Target::fuseExfat, "n0000.bmp", "n0000.BMP"},
                    // "été" and "ÉTÉ"
                    SpellingCase{"FuseExfatNonAsciiLetters", Target::fuseExfat, "\xc3\xa9t\xc3\xa9.bmp",
                                 "\xc3\x89T\xc3\x89.BMP"}),
    [](const auto& row) { return std::string(row.param.label); });

// Where the target keeps letter case, two spellings are two files.
TEST(OutputCollisionTest, OtherSpellingsAreTwoOutputsWhereTheTargetKeepsCase)
{
    for (const int jobs : {1, 2}) {
        const Folders folders;
        if (caseFoldingOf(folders.out.string()) != CaseFolding::KeepsCase)
            GTEST_SKIP() << "the temporary folder's file system folds letter case";
        folders.bitmap("a.bmp", 1);
        folders.bitmap("A.BMP", 2);

        const EngineOutcome outcome = convert(folders.in, folders.out, {"a.bmp", "A.BMP"}, jobs);

        EXPECT_EQ(outcome.error, "") << jobs << " jobs";
        EXPECT_EQ(test::fileBytes(folders.out / "a.jpg"), jpegAlone(folders.in, "a.bmp")) << jobs << " jobs";
        EXPECT_EQ(test::fileBytes(folders.out / "A.jpg"), jpegAlone(folders.in, "A.BMP")) << jobs << " jobs";
    }
}

// ----- The program itself on a FUSE exFAT target -------------------------------------------------

class CliOnFuseExfat : public testing::Test {
protected:
    void SetUp() override
    {
        if (std::string(TAMBLEWICK_CLI).empty())
            GTEST_SKIP() << "tamblewick-cli is not built in this configuration";
        mount.emplace(folders.temp.path());
        if (!mount->mounted())
            GTEST_SKIP() << "no FUSE exFAT mount: " << mount->whyNot();
    }

    test::CommandOutcome convertInto(const fs::path& target, int jobs) const
    {
        return test::runCommand({TAMBLEWICK_CLI, "-q", std::to_string(kQuality), "-j", std::to_string(jobs),
                                 folders.in.string(), target.string()},
                                kProgramLimit);
    }

    // The target's entries; names that begin with "." are temporary files left behind.
    std::vector<std::string> targetEntries() const { return test::entriesInDirectoryOrder(mount->root()); }

    const Folders folders;
    std::optional<test::FuseExfatMount> mount;
};

class CliCaseCollisionOnFuseExfat : public CliOnFuseExfat, public testing::WithParamInterface<int> {};

TEST_P(CliCaseCollisionOnFuseExfat, IsTheCollisionErrorAndKeepsTheFirstFile)
{
    folders.bitmap("a.bmp", 1);
    folders.bitmap("A.BMP", 2);
    const auto order = test::entriesInDirectoryOrder(folders.in);
    ASSERT_EQ(order.size(), 2u);

    const test::CommandOutcome outcome = convertInto(mount->root(), GetParam());

    ASSERT_TRUE(outcome.finished) << outcome.output;
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.output,
              "tamblewick-cli: " + order[1] + ": "
                  + collisionMessage(mount->root() / test::jpegNameFor(order[1]), order[1], order[0]) + ".\n");
    ASSERT_EQ(targetEntries().size(), 1u) << "one file, and no temporary file left";
    EXPECT_EQ(test::fileBytes(mount->root() / targetEntries().front()), jpegAlone(folders.in, order[0]));
}

INSTANTIATE_TEST_SUITE_P(Jobs, CliCaseCollisionOnFuseExfat, testing::Values(1, 2, 8),
                         [](const auto& row) { return std::to_string(row.param) + "_jobs"; });

class CliReplacesAnEarlierOutputOnFuseExfat : public CliOnFuseExfat, public testing::WithParamInterface<const char*> {};

TEST_P(CliReplacesAnEarlierOutputOnFuseExfat, WithTheNewJpeg)
{
    folders.bitmap("a.bmp", 1);
    folders.bitmap("b.bmp", 2);
    std::ofstream(mount->root() / GetParam()) << "earlier";

    const test::CommandOutcome outcome = convertInto(mount->root(), 2);

    ASSERT_TRUE(outcome.finished) << outcome.output;
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.output;
    EXPECT_EQ(targetEntries().size(), 2u) << "no temporary file left";
    EXPECT_EQ(test::fileBytes(mount->root() / "a.jpg"), jpegAlone(folders.in, "a.bmp"));
    EXPECT_EQ(test::fileBytes(mount->root() / "b.jpg"), jpegAlone(folders.in, "b.bmp"));
}

INSTANTIATE_TEST_SUITE_P(EarlierNames, CliReplacesAnEarlierOutputOnFuseExfat, testing::Values("a.jpg", "A.JPG"),
                         [](const auto& row) { return std::string(row.param[0] == 'a' ? "SameCase" : "OtherCase"); });

// ----- Two runs at once ---------------------------------------------------------------------------

// Each run replaces files the other has committed, and the new files take the freed inode
// numbers; neither run may take the other's files for its own.
TEST(OutputCollisionTest, TwoRunsIntoOneTargetAtOnceBothFinish)
{
    if (std::string(TAMBLEWICK_CLI).empty())
        GTEST_SKIP() << "tamblewick-cli is not built in this configuration";
    const Folders folders;
    constexpr int kCount = 200;
    for (int i = 0; i < kCount; ++i)
        folders.bitmap(std::string("s") + std::to_string(1000 + i) + ".bmp", static_cast<std::uint32_t>(i + 1));
    const auto convert = [&](const fs::path& target) {
        return test::runCommand(
            {TAMBLEWICK_CLI, "-q", std::to_string(kQuality), "-j", "2", folders.in.string(), target.string()},
            kProgramLimit);
    };
    const fs::path alone = folders.temp.path() / "alone";
    fs::create_directories(alone);
    ASSERT_EQ(convert(alone).exitStatus, 0);

    for (int pair = 0; pair < 4; ++pair) {
        auto first = std::async(std::launch::async, convert, folders.out);
        const test::CommandOutcome second = convert(folders.out);
        const test::CommandOutcome other = first.get();
        for (const auto* outcome : {&other, &second}) {
            EXPECT_TRUE(outcome->finished);
            EXPECT_EQ(outcome->exitStatus, 0) << outcome->output;
            EXPECT_THAT(outcome->output, Not(HasSubstr("already written")));
        }
        const auto entries = test::entriesInDirectoryOrder(folders.out);
        EXPECT_EQ(entries.size(), static_cast<std::size_t>(kCount)) << "pair " << pair;
        for (const auto& name : entries) {
            const auto bytes = test::fileBytes(folders.out / name);
            EXPECT_TRUE(isCompleteJpeg(bytes)) << name;
            EXPECT_EQ(bytes, test::fileBytes(alone / name)) << name;
        }
    }
}

// ----- A link where the folder forbids new files ------------------------------------------------

// The earlier a.jpg is written over in place; the link b.jpg cannot be, since that would write
// through it, so the run stops there with the link and what it leads to as they were.
TEST(OutputCollisionTest, ALinkWhereTheFolderForbidsNewFilesIsRefusedAndNotWrittenThrough)
{
    if (std::string(TAMBLEWICK_CLI).empty())
        GTEST_SKIP() << "tamblewick-cli is not built in this configuration";
    const test::ReachableTempDir place;
    if (!place.dir())
        GTEST_SKIP() << place.whyNot();
    const test::TempDir logs;
    const fs::path root = fs::canonical(place.dir()->path());
    const fs::path in = root / "in";
    const fs::path out = root / "out";
    fs::create_directories(in);
    fs::create_directories(out);
    test::writeSmallBitmap(in / "a.bmp", 1);
    test::writeSmallBitmap(in / "b.bmp", 2);
    const auto order = test::entriesInDirectoryOrder(in);
    const std::string linked = test::jpegNameFor(order[0]);
    const std::string link = test::jpegNameFor(order[1]);
    std::ofstream(out / linked) << "earlier";
    // Writable by whoever the program runs as.
    fs::permissions(out / linked,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write
                        | fs::perms::others_read | fs::perms::others_write);
    fs::create_symlink(linked, out / link);
    const auto openToRead = fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(in, openToRead);
    fs::permissions(out,
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
    if (const auto why =
            test::refusalMissing(test::limitedUserMayCreateIn(out), "make a file in a folder without write bits"))
        GTEST_SKIP() << *why;

    const auto result =
        test::runProgram(TAMBLEWICK_CLI, {"-j", "1", "-q", std::to_string(kQuality), in.string(), out.string()},
                         {root, logs.path(), std::nullopt, true});
    fs::permissions(out, fs::perms::owner_all);

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "tamblewick-cli: " + order[1] + ": Cannot create file " + (out / link).string() + ".\n");
    EXPECT_TRUE(fs::is_symlink(out / link));
    EXPECT_EQ(fs::read_symlink(out / link), linked);
    EXPECT_EQ(test::fileBytes(out / linked), jpegAlone(in, order[0])) << "written over in place, not through the link";
}

} // namespace
} // namespace tamblewick
