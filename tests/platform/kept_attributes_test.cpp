// A replacement keeps what `cp` over the earlier file keeps of it: its permission bits, its owner
// and group where the user may set them, its access ACL and its user.* attributes; and the new
// file has them while it is still being written, before it takes the name. As root and as nobody,
// in plain, setgid and sticky folders.

#include "platform/pending_file.h"
#include "support/child_process.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kRoot = 0;
constexpr gid_t kUsersGroup = 100;
constexpr uid_t kDaemon = 1;
constexpr uid_t kNobody = test::nobodyUser;
constexpr gid_t kNogroup = test::nobodyGroup;

// An ACL as the kernel keeps it in system.posix_acl_*: version 2, then (tag, permissions, id)
// entries in order of tag and id.
std::string aclBytes(const std::vector<std::array<std::uint32_t, 3>>& entries)
{
    // Each number goes out low byte first, whatever the machine's own order, so put(2, 4) appends
    // 02 00 00 00. An entry takes 2 + 2 + 4 = 8 bytes, so the five entries of kDaemonMayRead make
    // 4 + 5 * 8 = 44 bytes.
    std::string bytes;
    const auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    for (const auto& [tag, permissions, id] : entries) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return bytes;
}

// Once a kUser entry is present the kernel also requires a kMask entry. The mask caps what named
// users and groups get, and stat shows it as the file's group bits.
constexpr std::uint32_t kUserObject = 0x01, kUser = 0x02, kGroupObject = 0x04, kMask = 0x10, kOther = 0x20;
// Stands in the entries that name no user or group; of those built here only kUser carries a real
// id.
constexpr std::uint32_t kNoId = 0xFFFFFFFF;

// Mode 0640 with user daemon allowed to read.
const std::string kDaemonMayRead = aclBytes(
    {{kUserObject, 6, kNoId}, {kUser, 4, kDaemon}, {kGroupObject, 4, kNoId}, {kMask, 4, kNoId}, {kOther, 0, kNoId}});
// A folder's default that would give daemon every right to each new file in it.
const std::string kDaemonGetsAll = aclBytes(
    {{kUserObject, 7, kNoId}, {kUser, 7, kDaemon}, {kGroupObject, 5, kNoId}, {kMask, 7, kNoId}, {kOther, 5, kNoId}});

// Looks at the entry itself, not at what a link leads to. A failure gives nullopt, whether the
// attribute is missing or longer than 4096 bytes, while one that is present but empty gives an
// empty string.
std::optional<std::string> attributeOf(const fs::path& path, const char* name)
{
    std::string value(4096, '\0');
    const ssize_t size = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    if (size < 0)
        return std::nullopt;
    value.resize(static_cast<std::size_t>(size));
    return value;
}

// The rows below fill this by position, so a member added or moved here means changing each of
// them.
struct Replacement {
    const char* label;
    bool asNobody; // as root, run as nobody
    mode_t folderMode;
    // A new file in a setgid folder starts with the folder's group. The two setgid rows use
    // kUsersGroup here and expect kNogroup, so a group merely inherited fails them.
    gid_t folderGroup;
    uid_t earlierOwner;
    gid_t earlierGroup;
    mode_t earlierMode;
    bool acl; // the earlier file has kDaemonMayRead
    bool defaultAcl; // the folder has kDaemonGetsAll as its default
    // Differs from the earlier owner where the writer may not give files away: when nobody
    // replaces root's file, the new one belongs to nobody and kNogroup.
    uid_t keptOwner;
    gid_t keptGroup;
};

// GoogleTest finds this by argument lookup and shows the label in messages instead of the struct's
// raw bytes.
void PrintTo(const Replacement& replacement, std::ostream* out)
{
    *out << replacement.label;
}

class KeptAttributesTest : public ::testing::TestWithParam<std::tuple<Replacement, bool>> {
protected:
    void SetUp() override
    {
        // A skip here keeps the test body from running, so the body can rely on being root and on
        // the folder being there.
        if (::geteuid() != 0)
            GTEST_SKIP() << "owners, groups and users other than one's own need the superuser";
        if (!place.dir())
            GTEST_SKIP() << place.whyNot();
        folder = place.dir()->path() / "target";
        fs::create_directory(folder);
    }

    const test::ReachableTempDir place;
    fs::path folder;
};

TEST_P(KeptAttributesTest, FromTheFirstByteOn)
{
    const Replacement& c = std::get<0>(GetParam());
    const bool named = std::get<1>(GetParam());
    const fs::path earlier = folder / "a.jpg";
    std::ofstream(earlier) << "earlier bytes";
    ASSERT_EQ(::chown(earlier.c_str(), c.earlierOwner, c.earlierGroup), 0);
    ASSERT_EQ(::chmod(earlier.c_str(), c.earlierMode), 0);
    // Comes after chmod because setting an access ACL also rewrites the mode bits. Owner 6, mask 4
    // and other 0 give 0640, the earlierMode of both ACL rows; a row with another mode would no
    // longer match keptMode.
    if (c.acl) {
        ASSERT_EQ(
            ::setxattr(earlier.c_str(), "system.posix_acl_access", kDaemonMayRead.data(), kDaemonMayRead.size(), 0), 0);
    }
    // The length 7 leaves out the closing zero byte, so the value read back equals "holiday"
    // exactly.
    ASSERT_EQ(::setxattr(earlier.c_str(), "user.comment", "holiday", 7, 0), 0);
    ASSERT_EQ(::chown(folder.c_str(), kRoot, c.folderGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    // Set only now that the earlier file exists: made after this, it would inherit an access ACL
    // itself, and the comparison could not tell an inherited ACL from a kept one.
    if (c.defaultAcl) {
        ASSERT_EQ(
            ::setxattr(folder.c_str(), "system.posix_acl_default", kDaemonGetsAll.data(), kDaemonGetsAll.size(), 0), 0);
    }
    // The child's umask of 022 would cut a file created with 0646 down to 0644, so the row with
    // 0646 shows that the mode is not left to the umask.
    const mode_t keptMode = c.earlierMode & 0777;

    // Exit 0, or what the temporary file showed while the bytes were being written.
    test::ChildProcess child(
        [&] {
            ::umask(022);
            forceNamedTemporaryFiles(named);
            PendingFile file(earlier.string());
            const std::vector<std::uint8_t> bytes(5000, 0x5A);
            file.write(bytes);
            // An unnamed file has no folder entry to look at, so that kind is checked only after
            // its commit. The findings travel as exit codes because a GoogleTest failure recorded
            // in the child would not reach the parent.
            if (named) {
                for (const auto& entry : fs::directory_iterator(folder)) {
                    if (entry.path().filename().string().rfind(".a.jpg.tw-", 0) != 0)
                        continue;
                    struct stat status {};
                    if (::lstat(entry.path().c_str(), &status) != 0)
                        return 10;
                    // Masking with 07777 rather than 0777 also catches a stray setuid, setgid or
                    // sticky bit.
                    if ((status.st_mode & 07777) != keptMode)
                        return 11;
                    if (status.st_uid != c.keptOwner || status.st_gid != c.keptGroup)
                        return 12;
                    // Until the commit the earlier file still holds its name and can be compared
                    // directly. Two missing ACLs count as equal, while one inherited from the
                    // folder's default differs from none.
                    if (attributeOf(entry.path(), "system.posix_acl_access")
                        != attributeOf(earlier, "system.posix_acl_access"))
                        return 13;
                }
            }
            file.commit();
            return 0;
        },
        {.nobody = c.asNobody});
    const test::ChildEnd& end = child.wait(std::chrono::seconds(20));
    ASSERT_TRUE(end.exited) << end;
    EXPECT_EQ(end.exitCode, 0) << "10: no temporary file, 11: its mode, 12: its owner or group, 13: its ACL";

    struct stat status {};
    ASSERT_EQ(::lstat(earlier.c_str(), &status), 0);
    // The earlier file held 13 bytes, so a size of 5000 shows that the new bytes arrived.
    EXPECT_EQ(status.st_size, 5000) << "not replaced";
    EXPECT_EQ(status.st_mode & 07777, keptMode);
    EXPECT_EQ(status.st_uid, c.keptOwner);
    EXPECT_EQ(status.st_gid, c.keptGroup);
    const std::optional<std::string> acl = attributeOf(earlier, "system.posix_acl_access");
    if (c.acl)
        EXPECT_EQ(acl, kDaemonMayRead);
    else
        EXPECT_FALSE(acl.has_value()) << "an access ACL the earlier file did not have";
    // Expected in every row. Nobody can read this attribute of root's file because mode 0646 lets
    // others read it.
    EXPECT_EQ(attributeOf(earlier, "user.comment"), "holiday");
}

// Eight rows, each with unnamed and named temporary files, make 16 tests.
INSTANTIATE_TEST_SUITE_P(
    Replacements, KeptAttributesTest,
    ::testing::Combine(::testing::Values(Replacement{"RootKeepsAnotherUsersPrivateFile", false, 0755, kRoot, kNobody,
                                                     kNogroup, 0600, false, false, kNobody, kNogroup},
                                         Replacement{"RootInASetgidFolderKeepsTheFilesOwnGroup", false, 02775,
                                                     kUsersGroup, kNobody, kNogroup, 0640, false, false, kNobody,
                                                     kNogroup},
                                         Replacement{"RootKeepsTheAccessAcl", false, 0755, kRoot, kRoot, kRoot, 0640,
                                                     true, false, kRoot, kRoot},
                                         Replacement{"AFoldersDefaultAclDoesNotWidenAFileWithout", false, 0755, kRoot,
                                                     kNobody, kNogroup, 0600, false, true, kNobody, kNogroup},
                                         Replacement{"NobodyKeepsTheModeOfRootsFile", true, 0777, kRoot, kRoot, kRoot,
                                                     0646, false, false, kNobody, kNogroup},
                                         Replacement{"NobodyInAStickyFolderKeepsItsPrivateFile", true, 01777, kRoot,
                                                     kNobody, kNogroup, 0600, false, false, kNobody, kNogroup},
                                         Replacement{"NobodyInASetgidFolderKeepsItsOwnGroup", true, 02777, kUsersGroup,
                                                     kNobody, kNogroup, 0600, false, false, kNobody, kNogroup},
                                         Replacement{"NobodyKeepsTheAccessAclOfItsFile", true, 0777, kRoot, kNobody,
                                                     kNogroup, 0640, true, false, kNobody, kNogroup}),
                       ::testing::Bool()),
    [](const auto& row) {
        // Both halves are needed for unique test names, such as RootKeepsTheAccessAclNamed and
        // RootKeepsTheAccessAclUnnamed.
        return std::string(std::get<0>(row.param).label) + (std::get<1>(row.param) ? "Named" : "Unnamed");
    });

} // namespace
} // namespace tamblewick
