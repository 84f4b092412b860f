/*
 * Gathers evidence about a folder in steps and stops at the first step that settles the question.
 * The magic number from statfs answers for FAT and exFAT and sends FUSE down a longer path; for
 * other types the folder's own flag decides. On the FUSE path the device number from stat picks a
 * line of the mount table, whose type and source are tried before the folder's entries are looked
 * up by a second spelling. Each helper closes the descriptor or listing it opened before it
 * returns.
 */
#include "cli/case_folding.h"

#include "platform/file_identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string_view>

namespace tamblewick::cli {

namespace {

constexpr long fatMagic = 0x4d44;
constexpr long exfatMagic = 0x2011BAB0;
constexpr long fuseMagic = 0x65735546;
#ifndef FS_CASEFOLD_FL
constexpr int FS_CASEFOLD_FL = 0x40000000;
#endif

struct Mount {
    std::string type;   // "fuseblk", "fuse.sshfs", "fuseblk.exfat"
    std::string source; // the device or image, as the mount table names it
};

// The mount that holds device `device`, from the mount table.
Mount mountOf(dev_t device)
{
    std::ifstream table("/proc/self/mountinfo");
    // Mount lines are matched by device number, not by path, so links in the folder's path do not
    // matter. With device 8:17 the line "41 29 8:17 / /media/stick rw - fuseblk /dev/sdb1 rw"
    // gives the type "fuseblk" and the source "/dev/sdb1".
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        fields >> id >> parent >> numbers;
        if (numbers != wanted)
            continue;
        // The optional fields end at "-"; the type and the source follow.
        for (std::string field; fields >> field;) {
            if (field == "-") {
                Mount mount;
                fields >> mount.type >> mount.source;
                return mount;
            }
        }
    }
    // Two empty texts when no line matches or the table cannot be opened; both checks that use
    // them then answer false.
    return {};
}

bool foldingSubtype(std::string_view type)
{
    // "fuseblk.exfat" is compared as "exfat"; "fuseblk" has no dot, is compared whole and matches
    // nothing.
    const std::size_t dot = type.rfind('.');
    const std::string_view subtype = dot == std::string_view::npos ? type : type.substr(dot + 1);
    return subtype == "exfat" || subtype == "vfat" || subtype == "msdos" || subtype == "fat";
}

// A FUSE mount of a device or image without a subtype: its boot sector names FAT and exFAT.
bool fatBootSector(const std::string& source)
{
    if (source.empty() || source.front() != '/')
        return false;
    // The type is not known until fstat, so the open must cope with other things: O_NONBLOCK keeps
    // it from waiting on a pipe, O_NOCTTY from taking on a terminal.
    const int descriptor = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status {};
    char sector[512] = {};
    const bool readable = ::fstat(descriptor, &status) == 0 && (S_ISBLK(status.st_mode) || S_ISREG(status.st_mode))
                          && ::pread(descriptor, sector, sizeof sector, 0) == static_cast<ssize_t>(sizeof sector);
    ::close(descriptor);
    if (!readable)
        return false;
    const std::string_view bytes(sector, sizeof sector);
    return bytes.substr(3, 8) == "EXFAT   " || bytes.substr(54, 5) == "FAT12" || bytes.substr(54, 5) == "FAT16"
           || bytes.substr(82, 5) == "FAT32";
}

bool hasCaseFoldingFlag(const std::string& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return false;
    int flags = 0;
    const bool folds = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
    ::close(descriptor);
    return folds;
}

// An entry with an ASCII letter, looked up with that letter's case swapped.
std::optional<bool> lookUpInOtherCase(const std::string& folder)
{
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return std::nullopt;
    std::optional<bool> answer;
    while (const dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        // "7b.bmp" becomes "7B.bmp": one swapped letter is enough. "." and ".." hold no letter and
        // drop out here. The cast matters because isalpha is undefined for negative values.
        const auto letter = std::find_if(name.begin(), name.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
        if (letter == name.end())
            continue;
        const auto original = identityOf(folder + "/" + name);
        *letter = static_cast<char>(std::islower(static_cast<unsigned char>(*letter)) ? std::toupper(*letter) : std::tolower(*letter));
        const auto swapped = identityOf(folder + "/" + name);
        // An entry that cannot be identified under its own name proves nothing, so the next one is
        // tried.
        if (!original)
            continue;
        // FUSE gives each spelling its own inode number: the same file shows the same stamp.
        answer = swapped && (*swapped == *original || sameStamp(*swapped, *original));
        break;
    }
    ::closedir(listing);
    return answer;
}

} // namespace

std::optional<bool> folderFoldsCase(const std::string& folder)
{
    struct statfs system {};
    struct stat status {};
    if (::statfs(folder.c_str(), &system) != 0 || ::stat(folder.c_str(), &status) != 0)
        return std::nullopt;
    const long type = static_cast<long>(system.f_type);
    if (type == fatMagic || type == exfatMagic)
        return true;
    // FUSE reports one magic number whatever file system stands behind it, so the type alone
    // cannot answer here.
    if (type == fuseMagic) {
        const Mount mount = mountOf(status.st_dev);
        if (foldingSubtype(mount.type) || fatBootSector(mount.source))
            return true;
        return lookUpInOtherCase(folder);
    }
    return hasCaseFoldingFlag(folder);
}

} // namespace tamblewick::cli
