#include "platform/folder_sync.h"

#include "platform/file_stream.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tamblewick {

namespace {

// Enough for every folder of a usual run; beyond it the oldest is synced early.
constexpr std::size_t kFoldersKeptOpen = 16;

struct ChangedFolder {
    dev_t device = 0;
    ino_t inode = 0;
    FileDescriptor toSync; // the folder itself, or a file placed in it
};

std::mutex changedMutex;
std::vector<ChangedFolder> changedFolders; // the most recent last
std::vector<FileDescriptor> beyondBound;
int firstFailure = 0;

bool syncOne(int descriptor) noexcept
{
    // A file system that cannot sync a folder (some FUSE ones) has nothing to lose by it.
    return ::fsync(descriptor) == 0 || errno == EINVAL || errno == ENOSYS || errno == EROFS;
}

} // namespace

void noteFolderChanged(int folder, int placed) noexcept
{
    if (!kSyncsToDisk)
        return;
    struct stat status {};
    if (::fstat(folder, &status) != 0)
        return;
    noteFolderChanged(folder, status.st_dev, status.st_ino, placed);
}

void noteFolderChanged(int folder, dev_t device, ino_t inode, int placed) noexcept
{
    if (!kSyncsToDisk)
        return;
    const std::lock_guard lock(changedMutex);
    const auto known = std::find_if(changedFolders.begin(), changedFolders.end(), [&](const ChangedFolder& changed) {
        return changed.device == device && changed.inode == inode;
    });
    if (known != changedFolders.end()) {
        std::rotate(known, known + 1, changedFolders.end());
        return;
    }
    FileDescriptor toSync(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder this user may not read: syncing the file just named in it writes out the same
    // journal, on the file systems that keep one.
    if (!toSync.valid())
        toSync = FileDescriptor(::fcntl(placed, F_DUPFD_CLOEXEC, 0));
    if (!toSync.valid())
        return;
    if (changedFolders.size() >= kFoldersKeptOpen) {
        beyondBound.push_back(std::move(changedFolders.front().toSync));
        changedFolders.erase(changedFolders.begin());
    }
    changedFolders.push_back({device, inode, std::move(toSync)});
}

void syncFoldersBeyondBound() noexcept
{
    std::vector<FileDescriptor> toSync;
    {
        const std::lock_guard lock(changedMutex);
        toSync.swap(beyondBound);
    }
    for (const FileDescriptor& folder : toSync) {
        if (!syncOne(folder.get())) {
            const std::lock_guard lock(changedMutex);
            if (firstFailure == 0)
                firstFailure = errno;
        }
    }
}

bool syncChangedFolders() noexcept
{
    syncFoldersBeyondBound();
    std::vector<ChangedFolder> toSync;
    int failure = 0;
    {
        const std::lock_guard lock(changedMutex);
        toSync.swap(changedFolders);
        failure = std::exchange(firstFailure, 0);
    }
    for (const ChangedFolder& folder : toSync) {
        if (!syncOne(folder.toSync.get()) && failure == 0)
            failure = errno;
    }
    errno = failure;
    return failure == 0;
}

} // namespace tamblewick
