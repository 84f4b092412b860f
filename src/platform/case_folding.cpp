#include "platform/case_folding.h"

#include "platform/file_stream.h"
#include "platform/mount_table.h"
#include "platform/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <unordered_set>

namespace tamblewick {

namespace {

bool isOneOf(const std::string& name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names)
        if (name == candidate)
            return true;
    return false;
}

// The folder itself opened for reading, from a descriptor that may be O_PATH; "." follows no link.
FileDescriptor readableFolder(int folder)
{
    return FileDescriptor(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
}

CaseFolding byType(int folder)
{
    const FileSystemKind kind = fileSystemKindHolding(folder);
    if (isOneOf(kind.name, {"vfat", "exfat"}))
        return CaseFolding::Folds;
    // A FUSE driver answers ioctls itself, if at all; the flag belongs to kernel file systems.
    if (kind.throughFuse)
        return CaseFolding::Unknown;
    if (!isOneOf(kind.name,
                 {"ext2", "ext3", "ext4", "btrfs", "xfs", "tmpfs", "ramfs", "f2fs", "bcachefs", "nilfs2", "reiserfs"}))
        return CaseFolding::Unknown;
    const std::optional<bool> flagged = carriesCaseFoldingFlag(folder);
    if (!flagged)
        return CaseFolding::Unknown;
    return *flagged ? CaseFolding::Folds : CaseFolding::KeepsCase;
}

std::string withCaseSwapped(std::string name)
{
    for (char& c : name) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

// What the entries already there show, writing nothing: two of them that differ only in case, or
// one whose other spelling is not found, show that the folder keeps case; one whose other spelling
// is found, alone in the listing, that it folds. An empty folder shows nothing.
CaseFolding byEntries(int folder)
{
    constexpr std::size_t kMostLooked = 100'000;
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    DIR* const stream = listing < 0 ? nullptr : ::fdopendir(listing);
    if (stream == nullptr) {
        if (listing >= 0)
            ::close(listing);
        return CaseFolding::Unknown;
    }
    std::unordered_set<std::string> names;
    std::string withLetters;
    for (const dirent* entry; names.size() < kMostLooked && (entry = ::readdir(stream)) != nullptr;) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (withLetters.empty() && withCaseSwapped(name) != name)
            withLetters = name;
        names.insert(std::move(name));
    }
    ::closedir(stream);
    for (const std::string& name : names) {
        const std::string other = withCaseSwapped(name);
        if (other != name && names.contains(other))
            return CaseFolding::KeepsCase;
    }
    if (withLetters.empty())
        return CaseFolding::Unknown;
    struct stat status {};
    if (::fstatat(folder, withCaseSwapped(withLetters).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return CaseFolding::Folds;
    return errno == ENOENT ? CaseFolding::KeepsCase : CaseFolding::Unknown;
}

// A name of lower-case letters after the mark, and the same name in capitals.
bool probeNames(std::string& lower, std::string& upper)
{
    std::array<unsigned char, 12> random{};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size()))
        return false;
    lower = caseProbeMark;
    for (const unsigned char byte : random)
        lower += static_cast<char>('a' + byte % 26);
    upper = withCaseSwapped(lower);
    return true;
}

CaseFolding byProbe(int folder, const std::string& folderPath)
{
    std::string lower;
    std::string upper;
    if (!probeNames(lower, upper))
        return CaseFolding::Unknown;
    int made = -1;
    // Entered where a signal finds it, so that no probe outlives the program: by way of the open
    // folder where /proc shows descriptors, so that the removal follows no link put in its place.
    static const bool procShowsDescriptors = ::access("/proc/self/fd", X_OK) == 0;
    const std::string removal =
        procShowsDescriptors ? "/proc/self/fd/" + std::to_string(folder) + "/" + lower : folderPath + "/" + lower;
    TemporaryFileName entry = TemporaryFileName::enter(removal, [&] {
        made = ::openat(folder, lower.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        return made >= 0;
    });
    if (made < 0)
        return CaseFolding::Unknown;
    const FileDescriptor probe(made);
    struct stat status {};
    const bool folds = ::fstatat(folder, upper.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    ::unlinkat(folder, lower.c_str(), 0);
    entry.release();
    return folds ? CaseFolding::Folds : CaseFolding::KeepsCase;
}

} // namespace

std::optional<bool> carriesCaseFoldingFlag(int folder)
{
    const FileDescriptor readable = readableFolder(folder);
    int flags = 0;
    if (!readable.valid() || ::ioctl(readable.get(), FS_IOC_GETFLAGS, &flags) != 0)
        return std::nullopt;
    return (flags & FS_CASEFOLD_FL) != 0;
}

CaseFolding caseFoldingOf(int folder, const std::string& folderPath, FoldingProbe probe)
{
    if (const CaseFolding known = byType(folder); known != CaseFolding::Unknown)
        return known;
    if (const CaseFolding shown = byEntries(folder); shown != CaseFolding::Unknown)
        return shown;
    return probe == FoldingProbe::Allowed ? byProbe(folder, folderPath) : CaseFolding::Unknown;
}

CaseFolding caseFoldingOf(const std::string& folder, FoldingProbe probe)
{
    const FileDescriptor opened(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return opened.valid() ? caseFoldingOf(opened.get(), folder, probe) : CaseFolding::Unknown;
}

CaseFolding caseFoldingByProbe(const std::string& folder)
{
    const FileDescriptor opened(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return opened.valid() ? byProbe(opened.get(), folder) : CaseFolding::Unknown;
}

CaseFolding caseFoldingByEntries(const std::string& folder)
{
    const FileDescriptor opened(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return opened.valid() ? byEntries(opened.get()) : CaseFolding::Unknown;
}

} // namespace tamblewick
