// What the mount table says of a folder's file system, and whether the folder folds letter case:
// told by the type where it tells, shown by a probe file that does not stay where it does not.

#include "platform/case_folding.h"
#include "platform/file_stream.h"
#include "platform/mount_table.h"
#include "platform/output_folder.h"
#include "support/fuse_exfat_mount.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;

// ----- The mount table ---------------------------------------------------------------------------

struct LineCase {
    // Becomes the last part of the test's name, so it has to be unique within the table and made
    // of letters, digits and underscores only.
    const char* label;
    const char* line;
    // When false the line must give no entry at all, and the expected fields after it are left
    // unread.
    bool parses;
    unsigned int major, minor;
    const char* mountPoint;
    const char* type;
    const char* subtype;
    const char* source;
    // GoogleTest prints a parameter through this operator; without it a failure would show the raw
    // bytes of the row.
    friend std::ostream& operator<<(std::ostream& out, const LineCase& row) { return out << row.label; }
};

class MountInfoLine : public testing::TestWithParam<LineCase> {};

TEST_P(MountInfoLine, GivesTheMountsFields)
{
    const LineCase& row = GetParam();
    const auto entry = parseMountInfoLine(row.line);
    ASSERT_EQ(entry.has_value(), row.parses);
    // A refused line leaves the optional empty, so the comparisons below would dereference
    // nothing.
    if (!row.parses)
        return;
    // The two numbers are packed as the kernel's device number: "254:0" in the line has to equal
    // makedev(254, 0).
    EXPECT_EQ(entry->device, makedev(row.major, row.minor));
    EXPECT_EQ(entry->mountPoint, row.mountPoint);
    EXPECT_EQ(entry->type, row.type);
    EXPECT_EQ(entry->subtype, row.subtype);
    EXPECT_EQ(entry->source, row.source);
}

// The number of optional fields before the lone "-" varies: none in Kernel, one in FuseSubtype,
// two in OptionalFieldsAndEscapes. The type therefore has to be found from the separator, not by
// counting. Escapes are octal: \040 is 32, a blank, and \134 is 92, a backslash, so
// "My\040Stick\134x" reads "My Stick\x". Only the FUSE types split at the dot: "fuse.exfat" gives
// "fuse" and "exfat", while "nfs4.x" stays whole.
INSTANTIATE_TEST_SUITE_P(
    Lines, MountInfoLine,
    testing::Values(
        LineCase{"Kernel", "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard", true, 254, 0, "/", "ext4", "",
                 "/dev/vda"},
        LineCase{"FuseBlockWithoutSubtype",
                 "45 27 7:0 / /tmp/x/m rw,nosuid,nodev,relatime - fuseblk /dev/loop0 rw,user_id=0,group_id=0", true, 7,
                 0, "/tmp/x/m", "fuseblk", "", "/dev/loop0"},
        LineCase{"FuseSubtype", "50 27 0:52 / /media/stick rw shared:3 - fuse.exfat /dev/sdb1 rw,user_id=1000", true, 0,
                 52, "/media/stick", "fuse", "exfat", "/dev/sdb1"},
        LineCase{"OptionalFieldsAndEscapes",
                 "51 27 0:53 / /home/u/My\\040Stick\\134x rw shared:4 master:1 - fuseblk.ntfs-3g /dev/sdc1 rw", true, 0,
                 53, "/home/u/My Stick\\x", "fuseblk", "ntfs-3g", "/dev/sdc1"},
        LineCase{"DottedKernelTypeIsNoSubtype", "52 27 0:54 / /n rw - nfs4.x srv:/e rw", true, 0, 54, "/n", "nfs4.x",
                 "", "srv:/e"},
        LineCase{"NoSeparator", "53 27 0:55 / /n rw ext4 /dev/vdb rw", false, 0, 0, "", "", "", ""},
        LineCase{"Empty", "", false, 0, 0, "", "", "", ""}),
    [](const auto& row) { return std::string(row.param.label); });

struct KindCase {
    const char* label;
    const char* type;
    const char* subtype;
    // One name for several drivers of the same format: msdos and fusefat are both expected as
    // "vfat", ntfs3 and ntfs-3g both as "ntfs". Empty means the kind could not be told.
    const char* kind;
    bool throughFuse;
    // In nanoseconds: 2'000'000'000 is the two-second step of FAT, 10'000'000 is 10 ms.
    long long precision;
    friend std::ostream& operator<<(std::ostream& out, const KindCase& row) { return out << row.label; }
};

class KindOfAMount : public testing::TestWithParam<KindCase> {};

// Whole seconds for every FUSE file system that is not known to keep more: exfat-fuse keeps no
// more, and a finer comparison rewrites every file on each -u run.
TEST_P(KindOfAMount, AndHowFinelyItKeepsTimes)
{
    const KindCase& row = GetParam();
    MountEntry mount;
    mount.type = row.type;
    mount.subtype = row.subtype;
    // With no device behind the source, the answer has to rest on type and subtype; that is why
    // the FuseUntold row expects an empty name.
    mount.source = "not-a-path";
    const FileSystemKind kind = fileSystemKindOf(mount);
    EXPECT_EQ(kind.name, row.kind);
    EXPECT_EQ(kind.throughFuse, row.throughFuse);
    EXPECT_EQ(modificationTimePrecision(kind), row.precision);
}

// The name alone does not settle the precision: exFAT is expected at 10 ms from the kernel driver
// but at a whole second through FUSE, whereas NTFS keeps 100 ns either way. A change to the
// precision has to look at both the name and throughFuse.
INSTANTIATE_TEST_SUITE_P(Kinds, KindOfAMount,
                         testing::Values(KindCase{"Ext4", "ext4", "", "ext4", false, 1},
                                         KindCase{"Vfat", "vfat", "", "vfat", false, 2'000'000'000},
                                         KindCase{"Msdos", "msdos", "", "vfat", false, 2'000'000'000},
                                         KindCase{"KernelExfat", "exfat", "", "exfat", false, 10'000'000},
                                         KindCase{"Ntfs3", "ntfs3", "", "ntfs", false, 100},
                                         KindCase{"FuseExfat", "fuse", "exfat", "exfat", true, 1'000'000'000},
                                         KindCase{"FuseblkExfat", "fuseblk", "exfat", "exfat", true, 1'000'000'000},
                                         KindCase{"FuseFat", "fuse", "fusefat", "vfat", true, 2'000'000'000},
                                         KindCase{"Ntfs3g", "fuseblk", "ntfs-3g", "ntfs", true, 100},
                                         KindCase{"FuseSshfs", "fuse", "sshfs", "sshfs", true, 1'000'000'000},
                                         KindCase{"FuseUntold", "fuse", "", "", true, 1'000'000'000}),
                         [](const auto& row) { return std::string(row.param.label); });

struct SectorCase {
    const char* label;
    // Byte offset of the text within the sector: 3 for exFAT and NTFS, 54 for FAT16, 82 for FAT32.
    std::size_t at;
    const char* text;
    bool signature;
    const char* kind;
    friend std::ostream& operator<<(std::ostream& out, const SectorCase& row) { return out << row.label; }
};

class BootSector : public testing::TestWithParam<SectorCase> {};

TEST_P(BootSector, ShowsItsVolumesKind)
{
    // Zeroed first, so the sector holds nothing but the text and, if asked for, the signature. The
    // copy leaves out the text's closing 0 byte, and the farthest text ends at 82 + 8 = 90, well
    // short of the signature at 510.
    unsigned char sector[512] = {};
    std::memcpy(sector + GetParam().at, GetParam().text, std::strlen(GetParam().text));
    if (GetParam().signature) {
        sector[510] = 0x55;
        sector[511] = 0xAA;
    }
    EXPECT_EQ(kindInBootSector(sector), GetParam().kind);
}

// The text and the signature are both needed: FatWithoutSignature differs from Fat32 by the
// signature alone and gives no kind, and Ext4 has the signature but no known text.
INSTANTIATE_TEST_SUITE_P(Sectors, BootSector,
                         testing::Values(SectorCase{"Exfat", 3, "EXFAT   ", true, "exfat"},
                                         SectorCase{"Ntfs", 3, "NTFS    ", true, "ntfs"},
                                         SectorCase{"Fat16", 54, "FAT16   ", true, "vfat"},
                                         SectorCase{"Fat32", 82, "FAT32   ", true, "vfat"},
                                         SectorCase{"FatWithoutSignature", 82, "FAT32   ", false, ""},
                                         SectorCase{"Ext4", 3, "mkfs.ext", true, ""}),
                         [](const auto& row) { return std::string(row.param.label); });

// ----- Folding on real folders -----------------------------------------------------------------

std::vector<std::string> entriesOf(const fs::path& folder)
{
    std::vector<std::string> names;
    // The iterator leaves out "." and "..", so an empty folder gives an empty list. The order is
    // unspecified, which does not matter to callers that only ask whether anything is there.
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Asks through a descriptor instead of a path, as fileSystemKindHolding wants one. A folder that
// cannot be opened gives a default kind, which the callers then see as a failed or skipped
// comparison.
FileSystemKind kindOfFolder(const fs::path& folder)
{
    const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0)
        return {};
    // Taken before the close, since the question needs the descriptor open.
    const FileSystemKind kind = fileSystemKindHolding(opened);
    ::close(opened);
    return kind;
}

TEST(CaseFoldingTest, AnOrdinaryFolderKeepsCaseAndTheProbeLeavesNothing)
{
    const test::TempDir folder;
    const CaseFolding byProbe = caseFoldingByProbe(folder.path().string());
    EXPECT_EQ(byProbe, CaseFolding::KeepsCase);
    // Checked here and again at the end, so that a file left by the probe is told apart from one
    // left by caseFoldingOf.
    EXPECT_TRUE(entriesOf(folder.path()).empty());
    const CaseFolding told = caseFoldingOf(folder.path().string());
    const std::string kind = kindOfFolder(folder.path()).name;
    // The second answer is compared only on these two types; on another file system the test asks
    // no more of it than to leave no entry.
    if (kind == "ext4" || kind == "tmpfs") {
        EXPECT_EQ(told, CaseFolding::KeepsCase);
    }
    EXPECT_TRUE(entriesOf(folder.path()).empty());
}

TEST(CaseFoldingTest, AFolderThatTakesNoNewFileIsUnknownToTheProbe)
{
    const test::ReachableTempDir place;
    if (!place.dir())
        GTEST_SKIP() << place.whyNot();
    const fs::path folder = place.dir()->path() / "closed";
    fs::create_directory(folder);
    // Mode 0505: the folder can still be listed and entered, but nobody has the write bit that
    // making a file needs.
    fs::permissions(folder,
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
    // Without a real refusal the probe would succeed and the test would prove nothing, so it is
    // skipped with the reason.
    if (const auto why = test::refusalMissing(test::limitedUserMayCreateIn(folder), "make a file in a closed folder"))
        GTEST_SKIP() << *why;
    // The superuser is not held back by the missing write bit, so the probe has to run without
    // those rights. Its answer comes back as an int, hence the casts on both sides.
    const auto code =
        test::runWithoutSuperuserRights([&] { return static_cast<int>(caseFoldingByProbe(folder.string())); });
    // Write permission returns before the checks, so that the temporary folder can be cleared even
    // if the probe did leave a file.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(code, static_cast<int>(CaseFolding::Unknown));
    EXPECT_TRUE(entriesOf(folder).empty());
}

struct EntriesCase {
    const char* label;
    std::vector<const char*> names;
    // Holds for a folder that keeps case. On one that folds, "a.jpg" and "A.JPG" would be a single
    // file and the last two rows would not apply.
    CaseFolding onAnOrdinaryFolder;
    friend std::ostream& operator<<(std::ostream& out, const EntriesCase& row) { return out << row.label; }
};

class EntriesAlone : public testing::TestWithParam<EntriesCase> {};

// Read only: what a run shows where it may not make a file, and what --dry-run shows.
TEST_P(EntriesAlone, ShowWhatTheyCanOfAnOrdinaryFolder)
{
    const test::TempDir folder;
    for (const char* name : GetParam().names)
        std::ofstream(folder.path() / name) << name;
    EXPECT_EQ(caseFoldingByEntries(folder.path().string()), GetParam().onAnOrdinaryFolder);
}

// Names without letters have no other spelling to look for, so they teach as little as an empty
// folder. With "a.jpg" alone, the absence of "A.JPG" shows that case is kept. With both listed,
// looking up "A.JPG" succeeds although nothing folds: a found spelling counts as folding only if
// it is not an entry of its own.
INSTANTIATE_TEST_SUITE_P(Folders, EntriesAlone,
                         testing::Values(EntriesCase{"Empty", {}, CaseFolding::Unknown},
                                         EntriesCase{"NoLetters", {"123", "4-5"}, CaseFolding::Unknown},
                                         EntriesCase{"OtherSpellingMissing", {"a.jpg"}, CaseFolding::KeepsCase},
                                         EntriesCase{
                                             "BothSpellingsListed", {"a.jpg", "A.JPG"}, CaseFolding::KeepsCase}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST(CaseFoldingTest, AMissingFolderIsUnknown)
{
    const test::TempDir folder;
    EXPECT_EQ(caseFoldingOf((folder.path() / "missing").string()), CaseFolding::Unknown);
}

// One mount serves the whole suite, as work_ and mount_ are static. Tests share its root and some
// expect it empty, so each test that makes something there has to remove it again.
class CaseFoldingOnFuseExfat : public testing::Test {
protected:
    static void SetUpTestSuite() { mount_ = std::make_unique<test::FuseExfatMount>(work_.path()); }
    // Released here, while the folder in work_ that was handed to the mount still exists; work_
    // itself lasts until the program ends.
    static void TearDownTestSuite() { mount_.reset(); }

    void SetUp() override
    {
        // Skipped test by test, so each one reports why there is no mount instead of failing on an
        // unusable root.
        if (!mount_->mounted())
            GTEST_SKIP() << "no FUSE exFAT mount: " << mount_->whyNot();
    }

    static inline test::TempDir work_;
    static inline std::unique_ptr<test::FuseExfatMount> mount_;
};

TEST_F(CaseFoldingOnFuseExfat, TheProbeShowsItFoldsAndLeavesNothing)
{
    EXPECT_EQ(caseFoldingByProbe(mount_->root().string()), CaseFolding::Folds);
    EXPECT_TRUE(entriesOf(mount_->root()).empty());
}

TEST_F(CaseFoldingOnFuseExfat, AnEntrysOtherSpellingShowsItFolds)
{
    // The root is empty at this point, so there is no name to try. Once "a.jpg" is there, "A.JPG"
    // can be reached without being listed, and the same call answers Folds.
    EXPECT_EQ(caseFoldingByEntries(mount_->root().string()), CaseFolding::Unknown);
    std::ofstream(mount_->root() / "a.jpg") << "a";
    EXPECT_EQ(caseFoldingByEntries(mount_->root().string()), CaseFolding::Folds);
    fs::remove(mount_->root() / "a.jpg");
}

TEST_F(CaseFoldingOnFuseExfat, ItsDeviceTellsWithoutAProbe)
{
    const FileSystemKind kind = kindOfFolder(mount_->root());
    EXPECT_TRUE(kind.throughFuse);
    EXPECT_EQ(modificationTimePrecision(kind), 1'000'000'000);
    // The device (or the user's own image) can be read where the mount was made.
    EXPECT_EQ(kind.name, "exfat");
    // With the probe forbidden, the answer has to come from the kind of file system; the folder
    // below must give the same answer although it is not the mount point itself.
    EXPECT_EQ(caseFoldingOf(mount_->root().string(), FoldingProbe::Never), CaseFolding::Folds);
    fs::create_directory(mount_->root() / "sub");
    EXPECT_EQ(caseFoldingOf((mount_->root() / "sub").string(), FoldingProbe::Never), CaseFolding::Folds);
    fs::remove(mount_->root() / "sub");
}

// A folder below the target swapped for a link to this mount once it was opened, as the run opens
// it: what is learnt comes from the folder opened, the link itself is refused, and nothing is made
// through it.
TEST_F(CaseFoldingOnFuseExfat, ALinkInAFoldersPlaceTeachesNothingAboutFolding)
{
    const test::TempDir local;
    const fs::path sub = local.path() / "sub";
    fs::create_directory(sub);
    // The two folders must give different answers, KeepsCase here and Folds on the mount, or the
    // check below could not tell which one was asked.
    if (caseFoldingOf(sub.string()) != CaseFolding::KeepsCase)
        GTEST_SKIP() << "the temporary folder does not keep case";
    const FileDescriptor opened = openOutputFolder(OutputFolder(local.path().string(), "sub"));
    ASSERT_TRUE(opened.valid());
    // The descriptor stays with the folder it opened, now called "real", while the old path leads
    // to the exFAT mount.
    fs::rename(sub, local.path() / "real");
    fs::create_directory_symlink(mount_->root(), sub);

    // Descriptor and path now disagree on purpose: Folds here would mean that the path had been
    // followed.
    EXPECT_EQ(caseFoldingOf(opened.get(), sub.string()), CaseFolding::KeepsCase);
    EXPECT_FALSE(openOutputFolder(OutputFolder(local.path().string(), "sub")).valid()) << "the link was followed";
    EXPECT_TRUE(entriesOf(mount_->root()).empty());
    EXPECT_TRUE(entriesOf(local.path() / "real").empty());
}

} // namespace
} // namespace tamblewick
