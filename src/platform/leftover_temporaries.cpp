#include "platform/leftover_temporaries.h"

#include "platform/file_stream.h"

#include <cerrno>
#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace tamblewick {

namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

// What a listed folder held: the hidden temporary names by the final name they were made for.
using Leftovers = std::unordered_map<std::string, std::vector<std::string>>;

std::mutex listedMutex;
std::map<std::string, Leftovers> listedFolders;

// The final name that `entry` is a temporary file for, or empty when it is none.
std::string finalNameOf(const std::string& entry)
{
    constexpr std::size_t shortest = 1 + 1 + 1 + kTemporarySuffixLength; // ".N." and the suffix
    if (entry.size() < shortest || entry.front() != '.' || entry[entry.size() - kTemporarySuffixLength - 1] != '.')
        return {};
    for (std::size_t at = entry.size() - kTemporarySuffixLength; at < entry.size(); ++at)
        if (std::isalnum(static_cast<unsigned char>(entry[at])) == 0)
            return {};
    return entry.substr(1, entry.size() - kTemporarySuffixLength - 2);
}

Leftovers listFolder(const std::string& folder)
{
    Leftovers found;
    const std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(folder.c_str()));
    if (!directory)
        return found;
    while (const dirent* entry = ::readdir(directory.get())) {
        std::string name = entry->d_name;
        std::string finalName = finalNameOf(name);
        if (!finalName.empty())
            found[std::move(finalName)].push_back(std::move(name));
    }
    return found;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes `path` when it is a regular file whose lock can be taken; the lock is held until the
// name is gone, so the file's own program, were it alive, could not have taken it meanwhile.
void removeIfUnheld(const std::string& path)
{
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat opened {};
    struct stat named {};
    if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    if (::lstat(path.c_str(), &named) == 0 && sameFile(opened, named))
        ::unlink(path.c_str());
}

} // namespace

bool lockTemporaryFileInHand(int file) noexcept
{
    return ::flock(file, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

void removeLeftoverTemporaryFiles(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<std::string> leftovers;
    {
        const std::lock_guard lock(listedMutex);
        auto listed = listedFolders.find(folder);
        if (listed == listedFolders.end())
            listed = listedFolders.emplace(folder, listFolder(folder)).first;
        const auto found = listed->second.find(name.substr(0, kMaxNameInTemporary));
        if (found == listed->second.end())
            return;
        leftovers = std::move(found->second);
        listed->second.erase(found);
    }
    for (const auto& leftover : leftovers)
        removeIfUnheld((slash == std::string::npos ? std::string() : folder) + leftover);
}

void forgetListedFolders()
{
    const std::lock_guard lock(listedMutex);
    listedFolders.clear();
}

} // namespace tamblewick
