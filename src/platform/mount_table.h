#pragma once
// Which file system holds a folder, as the mount table (/proc/self/mountinfo) tells it, and what
// that file system is: the kernel's type, or behind FUSE its subtype, and where FUSE names no
// subtype (exfat-fuse, ntfs-3g) the kind that the boot sector of its device or image shows. Nothing
// is written to find out.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblewick {

struct MountEntry {
    std::uint64_t id = 0;
    dev_t device = 0;
    std::string mountPoint;
    std::string type; // "ext4", "fuseblk": the kernel's name, without a subtype
    std::string subtype; // what a FUSE mount says after the dot ("fuse.sshfs"); often empty
    std::string source; // the device, image or whatever else the file system's driver named
};

// One line of /proc/self/mountinfo; none when it is not one.
std::optional<MountEntry> parseMountInfoLine(std::string_view line);

// Every mount of a table in the format of /proc/self/mountinfo, in its order (a later mount on the
// same point hides an earlier one); lines that are not mounts are left out.
std::vector<MountEntry> parseMountInfo(std::string_view table);

// The mounts this process sees now; empty when the table cannot be read.
std::vector<MountEntry> mountTable();

// The mount that holds the open file or folder `descriptor`; none when the table cannot be read.
std::optional<MountEntry> mountHolding(int descriptor);

// The file system behind a mount, in the kernel's words: "ext4", "vfat", "exfat", "ntfs" (NTFS
// through any driver), and `throughFuse` for a FUSE driver; `name` is empty when FUSE does not
// tell which file system it serves.
struct FileSystemKind {
    std::string name;
    bool throughFuse = false;
};
FileSystemKind fileSystemKindOf(const MountEntry& mount);

// The kind that the first sector of a FAT, exFAT or NTFS volume shows; empty for anything else.
std::string kindInBootSector(const unsigned char (&sector)[512]) noexcept;

// The file system that holds `descriptor`; empty when the mount table does not tell.
FileSystemKind fileSystemKindHolding(int descriptor);

// How finely a file system keeps modification times, in nanoseconds: FAT 2 s, exFAT 10 ms in the
// kernel and whole seconds through FUSE, NTFS 100 ns; any other FUSE file system whole seconds,
// since a driver may keep no more whatever the disk could; the kernel's others to the nanosecond.
long long modificationTimePrecision(const FileSystemKind& kind) noexcept;

} // namespace tamblewick
