#include "platform/leftover_temporaries.h"

#include "platform/case_folding.h"
#include "platform/file_stream.h"

#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tamblewick {

namespace {

// No user or other tool names its files so; "cut" marks a name too long to hold the output name.
constexpr std::string_view kMark = ".tw-";
constexpr std::string_view kCutMark = ".tw-cut-";
constexpr std::size_t kLongestName = 255; // NAME_MAX of the file systems the program writes to

struct DirectoryCloser {
    void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

// Beyond this many entries a folder's names are not kept: each name is looked up instead.
constexpr std::size_t kMostNamesKept = std::size_t{1} << 16;

// What a listed folder held: the marked temporary names by the output name they were made for,
// and every name, where there were not too many.
struct Listing {
    std::unordered_map<std::string, std::vector<std::string>> leftovers;
    std::optional<std::unordered_set<std::string>> names;
};

struct FolderKey {
    dev_t device;
    ino_t inode;
    friend bool operator<(const FolderKey& a, const FolderKey& b)
    {
        return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    }
};

std::mutex listedMutex;
std::map<FolderKey, Listing> listedFolders;

// The output name that `entry` is a whole temporary file name for, or empty when it is none.
std::string outputNameOf(std::string_view entry)
{
    const std::size_t shortest = 1 + 1 + kMark.size() + kTemporarySuffixLength;
    if (entry.size() < shortest || entry.front() != '.')
        return {};
    const std::size_t suffixAt = entry.size() - kTemporarySuffixLength;
    if (entry.substr(suffixAt - kMark.size(), kMark.size()) != kMark)
        return {};
    for (const char c : entry.substr(suffixAt))
        if (std::isalnum(static_cast<unsigned char>(c)) == 0)
            return {};
    return std::string(entry.substr(1, suffixAt - kMark.size() - 1));
}

Listing listFolder(int folder)
{
    Listing found;
    const int readable = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0)
        return found;
    const std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(readable));
    if (!directory) {
        ::close(readable);
        return found;
    }
    // Where the file system folds names itself, a name the listing lacks may still be an entry's.
    if (carriesCaseFoldingFlag(folder) != true)
        found.names.emplace();
    errno = 0;
    while (const dirent* entry = ::readdir(directory.get())) {
        std::string name = entry->d_name;
        if (found.names && found.names->size() < kMostNamesKept)
            found.names->insert(name);
        else
            found.names.reset();
        std::string outputName = outputNameOf(name);
        if (!outputName.empty())
            found.leftovers[std::move(outputName)].push_back(std::move(name));
        errno = 0;
    }
    // A listing cut short by an error tells nothing of the names it did not reach.
    if (errno != 0)
        found.names.reset();
    return found;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the entry is a file this user's program could have left: a regular file of this user
// with no other name. A link, a FIFO or a device is never opened.
bool couldBeOurs(const struct stat& status)
{
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1;
}

// The file `entry` open for reading, when it is still the file `seen`; opened again from the
// handle that was looked at where /proc allows, so that nothing else can come in between.
FileDescriptor reopenForLock(int folder, const std::string& entry, int handle, const struct stat& seen)
{
    const std::string self = "/proc/self/fd/" + std::to_string(handle);
    FileDescriptor file(::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.valid() && errno == ENOENT)
        file =
            FileDescriptor(::openat(folder, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat opened {};
    if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !sameFile(opened, seen) || !couldBeOurs(opened))
        return FileDescriptor();
    return file;
}

// Removes `entry` when it is one of ours whose lock can be taken; the lock is held until the name
// is gone, so the file's own program, were it alive, could not have taken it meanwhile.
void removeIfOursAndUnheld(int folder, const std::string& entry)
{
    const FileDescriptor handle(::openat(folder, entry.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat seen {};
    if (!handle.valid() || ::fstat(handle.get(), &seen) != 0 || !couldBeOurs(seen))
        return;
    const FileDescriptor file = reopenForLock(folder, entry, handle.get(), seen);
    if (!file.valid() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    struct stat named {};
    if (::fstatat(folder, entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(seen, named))
        ::unlinkat(folder, entry.c_str(), 0);
}

// The run's listing of `folder`, made now if there is none yet; with listedMutex held.
Listing& listingOf(int folder, const FolderKey& key)
{
    auto listed = listedFolders.find(key);
    if (listed == listedFolders.end())
        listed = listedFolders.emplace(key, listFolder(folder)).first;
    return listed->second;
}

// The leftover names for `name` in `folder`, taken out of the listing so that each is tried once.
std::vector<std::string> takeListed(int folder, const FolderKey& key, const std::string& name)
{
    const std::lock_guard lock(listedMutex);
    auto& leftovers = listingOf(folder, key).leftovers;
    const auto found = leftovers.find(name);
    if (found == leftovers.end())
        return {};
    std::vector<std::string> taken = std::move(found->second);
    leftovers.erase(found);
    return taken;
}

} // namespace

std::string temporaryNameFor(const std::string& name, const std::string& suffix)
{
    std::string whole = "." + name;
    whole.append(kMark).append(suffix);
    if (whole.size() <= kLongestName)
        return whole;
    std::size_t kept = kLongestName - 1 - kCutMark.size() - suffix.size();
    // Not inside a character of several bytes.
    while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
        --kept;
    // Appended in place: GCC 12 at -O3 mistakes "." + substr for an overlapping copy.
    std::string cut(1, '.');
    cut.append(name, 0, kept).append(kCutMark).append(suffix);
    return cut;
}

bool lockTemporaryFileInHand(int file) noexcept
{
    return ::flock(file, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

void removeLeftoverTemporaryFiles(int folder, const std::string& name)
{
    struct stat status {};
    if (::fstat(folder, &status) == 0)
        removeLeftoverTemporaryFiles(folder, status.st_dev, status.st_ino, name);
}

void removeLeftoverTemporaryFiles(int folder, dev_t device, ino_t inode, const std::string& name)
{
    for (const std::string& leftover : takeListed(folder, FolderKey{device, inode}, name))
        removeIfOursAndUnheld(folder, leftover);
}

void removeLeftoverTemporaryFiles(const OutputFolder& folder, const std::string& name)
{
    const FileDescriptor open = openOutputFolder(folder);
    if (open.valid())
        removeLeftoverTemporaryFiles(open.get(), name);
}

bool absentWhenListed(int folder, dev_t device, ino_t inode, const std::string& name)
{
    const std::lock_guard lock(listedMutex);
    const auto& names = listingOf(folder, FolderKey{device, inode}).names;
    return names && !names->contains(name);
}

void forgetListedFolders()
{
    const std::lock_guard lock(listedMutex);
    listedFolders.clear();
}

} // namespace tamblewick
