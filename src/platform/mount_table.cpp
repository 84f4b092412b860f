/*
 * Finds the mount that an open descriptor lies on, names its file system and derives from that
 * name how finely modification times are kept. The kernel's table is read as text, split into
 * lines and fields, and searched by mount number or else by device. The entry found is then
 * reduced to one common name per file system, whichever driver serves it; a FUSE mount without a
 * subtype has its source's first sector read for that. The table is read again for each search, so
 * no state is kept between calls.
 */
#include "platform/mount_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tamblewick {

namespace {

// The table writes a blank, a tab, a line break and a backslash in a name as \ooo.
std::string unescaped(std::string_view field)
{
    std::string text;
    text.reserve(field.size());
    for (std::size_t at = 0; at < field.size(); ++at) {
        // A backslash without three octal digits after it is copied as it stands.
        const bool octal = field[at] == '\\' && at + 3 < field.size();
        if (octal && field[at + 1] >= '0' && field[at + 1] <= '3' && field[at + 2] >= '0' && field[at + 2] <= '7'
            && field[at + 3] >= '0' && field[at + 3] <= '7') {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. A first digit of at most 3 keeps the
            // value within one byte.
            text += static_cast<char>((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 + (field[at + 3] - '0'));
            at += 3;
        } else {
            text += field[at];
        }
    }
    return text;
}

// The views point into the text behind `line`, which must outlive them. Blanks in a row make no
// empty field.
std::vector<std::string_view> fieldsOf(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at)
            fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

// The whole text must be the number: "8x" and an empty text both fail.
template <typename Number> bool parseNumber(std::string_view text, Number& number)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

// Looks by `id` or by `device`, as `byId` says; the other value is ignored. A mount number ends
// the search at its first match.
std::optional<MountEntry> firstMatching(bool byId, std::uint64_t id, dev_t device)
{
    std::optional<MountEntry> found;
    for (MountEntry& entry : mountTable()) {
        if (byId && entry.id == id)
            return std::move(entry);
        // Without mount numbers, the last mount of the device, which hides any before it.
        if (!byId && entry.device == device)
            found = std::move(entry);
    }
    return found;
}

// The kind of volume a FUSE driver serves from a block device (or, for one run by a user, an
// image file), read from its first sector where this user may read it.
std::string kindInSource(const MountEntry& mount)
{
    // A source such as "sshfs" is no path, and opening it would look for a file of that name in
    // the working directory.
    if (mount.source.empty() || mount.source.front() != '/')
        return {};
    // Never blocks on a FIFO, and reads a device only when it is the mount's own.
    const int file = ::open(mount.source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file < 0)
        return {};
    struct stat status {};
    unsigned char sector[512] = {};
    const bool ours = ::fstat(file, &status) == 0
        && ((S_ISBLK(status.st_mode) && status.st_rdev == mount.device) || S_ISREG(status.st_mode));
    // A short read counts as no answer, so the sector is judged only when all 512 bytes came.
    const bool read = ours && ::pread(file, sector, sizeof sector, 0) == static_cast<ssize_t>(sizeof sector);
    ::close(file);
    return read ? kindInBootSector(sector) : std::string();
}

// Brings the names of several drivers down to the ones modificationTimePrecision() compares with;
// an unknown subtype such as "sshfs" passes through unchanged.
std::string kindOfSubtype(const std::string& subtype)
{
    if (subtype == "exfat" || subtype == "exfat-fuse")
        return "exfat";
    if (subtype == "fusefat" || subtype == "vfat" || subtype == "fat" || subtype == "msdos")
        return "vfat";
    if (subtype == "ntfs-3g" || subtype == "lowntfs-3g" || subtype == "ntfs" || subtype == "ntfs3")
        return "ntfs";
    return subtype;
}

} // namespace

std::optional<MountEntry> parseMountInfoLine(std::string_view line)
{
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
    const std::vector<std::string_view> fields = fieldsOf(line);
    // The optional fields vary in number, so the "-" is searched for from index 6 on. In "29 1 8:2
    // / /data rw shared:5 - ext4 /dev/sda2 rw" it is field 7, which puts the type at 8 and the
    // source at 9.
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-")
        ++separator;
    if (fields.size() < 6 || separator + 2 >= fields.size())
        return std::nullopt;
    MountEntry entry;
    const std::string_view numbers = fields[2];
    const std::size_t colon = numbers.find(':');
    unsigned int major = 0;
    unsigned int minor = 0;
    if (!parseNumber(fields[0], entry.id) || colon == std::string_view::npos
        || !parseNumber(numbers.substr(0, colon), major) || !parseNumber(numbers.substr(colon + 1), minor))
        return std::nullopt;
    entry.device = makedev(major, minor);
    entry.mountPoint = unescaped(fields[4]);
    const std::string type = unescaped(fields[separator + 1]);
    const std::size_t dot = type.find('.');
    // Only a FUSE type is split at its dot: "fuse.sshfs" becomes "fuse" and "sshfs". Without a
    // dot, compare() takes in the whole type.
    const bool fuse = type.compare(0, dot, "fuse") == 0 || type.compare(0, dot, "fuseblk") == 0;
    entry.type = fuse && dot != std::string::npos ? type.substr(0, dot) : type;
    entry.subtype = fuse && dot != std::string::npos ? type.substr(dot + 1) : std::string();
    entry.source = unescaped(fields[separator + 2]);
    return entry;
}

std::vector<MountEntry> parseMountInfo(std::string_view table)
{
    std::vector<MountEntry> entries;
    while (!table.empty()) {
        const std::size_t end = std::min(table.find('\n'), table.size());
        if (auto entry = parseMountInfoLine(table.substr(0, end)))
            entries.push_back(std::move(*entry));
        // The last line may lack its line break; the bound keeps remove_prefix() from going past
        // the end.
        table.remove_prefix(std::min(end + 1, table.size()));
    }
    return entries;
}

std::vector<MountEntry> mountTable()
{
    // The kernel's table reports a size of zero, so it is read to its end, not by its size.
    std::ifstream file("/proc/self/mountinfo");
    const std::string table{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return parseMountInfo(table);
}

std::optional<MountEntry> mountHolding(int descriptor)
{
    // The mount number tells apart several mounts of one device, which the device number cannot.
    // The mask shows whether the kernel filled it in; if not, or if the table lacks that number,
    // the device decides.
    struct statx status {};
    if (::statx(descriptor, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &status) == 0
        && (status.stx_mask & STATX_MNT_ID) != 0)
        if (auto entry = firstMatching(true, status.stx_mnt_id, 0))
            return entry;
    struct stat plain {};
    if (::fstat(descriptor, &plain) != 0)
        return std::nullopt;
    return firstMatching(false, 0, plain.st_dev);
}

std::string kindInBootSector(const unsigned char (&sector)[512]) noexcept
{
    // Compares exactly eight bytes, so each name passed in must be padded with blanks to that
    // length.
    const auto says = [&](std::size_t at, const char* text) { return std::memcmp(sector + at, text, 8) == 0; };
    if (says(3, "EXFAT   "))
        return "exfat";
    if (says(3, "NTFS    "))
        return "ntfs";
    const bool signed55AA = sector[510] == 0x55 && sector[511] == 0xAA;
    if (signed55AA && (says(54, "FAT12   ") || says(54, "FAT16   ") || says(54, "FAT     ") || says(82, "FAT32   ")))
        return "vfat";
    return {};
}

FileSystemKind fileSystemKindOf(const MountEntry& mount)
{
    // Kernel drivers with a second name for the same format are merged here, so later comparisons
    // need only "vfat" and "ntfs".
    if (mount.type != "fuse" && mount.type != "fuseblk")
        return {mount.type == "msdos"       ? std::string("vfat")
                    : mount.type == "ntfs3" ? std::string("ntfs")
                                            : mount.type,
                false};
    if (!mount.subtype.empty())
        return {kindOfSubtype(mount.subtype), true};
    return {kindInSource(mount), true};
}

FileSystemKind fileSystemKindHolding(int descriptor)
{
    const auto mount = mountHolding(descriptor);
    // With no mount found the name is empty, for which modificationTimePrecision() returns 1.
    return mount ? fileSystemKindOf(*mount) : FileSystemKind{{}, false};
}

// The order of the tests matters: "vfat" and "ntfs" get the same answer through any driver, but
// "exfat" must come after the FUSE test. Through FUSE it gives 1,000,000,000, from the kernel's
// driver 10,000,000.
long long modificationTimePrecision(const FileSystemKind& kind) noexcept
{
    constexpr long long second = 1'000'000'000;
    if (kind.name == "vfat")
        return 2 * second;
    if (kind.name == "ntfs")
        return 100;
    if (kind.throughFuse)
        return second;
    if (kind.name == "exfat")
        return 10'000'000;
    if (kind.name == "hfsplus" || kind.name == "hfs")
        return second;
    return 1;
}

} // namespace tamblewick
