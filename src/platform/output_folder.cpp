#include "platform/output_folder.h"

#include "platform/folder_sync.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace tamblewick {

namespace {

constexpr int kFolderStep = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The named folder as the user gave it; an empty text before "/a.jpg" is the root.
FileDescriptor openNamedFolder(const std::string& named)
{
    return FileDescriptor(::open(named.empty() ? "/" : named.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Calls `step(parent, name)` for each folder name of `below` in turn, with `parent` open on the
// folder before it; stops at the first step that returns an invalid descriptor and returns it.
template <typename Step> FileDescriptor walkBelow(FileDescriptor folder, std::string_view below, Step&& step)
{
    while (folder.valid() && !below.empty()) {
        const std::size_t slash = below.find('/');
        const std::string name(below.substr(0, slash));
        below = slash == std::string_view::npos ? std::string_view() : below.substr(slash + 1);
        if (name.empty() || name == ".")
            continue;
        folder = step(folder.get(), name);
    }
    return folder;
}

bool isLink(int parent, const std::string& name)
{
    struct stat status {};
    return ::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

} // namespace

FileDescriptor openOutputFolder(const OutputFolder& folder)
{
    return walkBelow(openNamedFolder(folder.named), folder.below, [](int parent, const std::string& name) {
        // ".." would climb out of the tree by a name instead of a link.
        if (name == "..") {
            errno = EACCES;
            return FileDescriptor();
        }
        return FileDescriptor(::openat(parent, name.c_str(), kFolderStep));
    });
}

std::shared_ptr<const OpenedFolder> lookAtOpenedFolder(FileDescriptor descriptor, bool ofARun)
{
    const int unreachable = errno;
    auto folder = std::make_shared<OpenedFolder>();
    folder->descriptor = std::move(descriptor);
    folder->ofARun = ofARun;
    const int fd = folder->descriptor.get();
    if (fd < 0) {
        errno = unreachable;
        return folder;
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0)
        folder->status = status;
    folder->writable = ::faccessat(fd, ".", W_OK, 0) == 0;
    struct statfs system {};
    folder->inMemoryOnly =
        ::fstatfs(fd, &system) == 0 && (system.f_type == TMPFS_MAGIC || system.f_type == RAMFS_MAGIC);
    return folder;
}

namespace {

// Whether the path of `folder` still leads to the folder `kept` was opened as: one renamed, removed
// or replaced since is opened again by its path, as each file's folder always was.
bool stillAtItsPath(const OutputFolder& folder, const OpenedFolder& kept)
{
    const std::string path = folder.path();
    // The named folder may be a link, as the user chose it; a folder below it may not.
    const int follow = folder.below.empty() ? 0 : AT_SYMLINK_NOFOLLOW;
    struct stat now {};
    return kept.status && ::fstatat(AT_FDCWD, path.empty() ? "/" : path.c_str(), &now, follow) == 0
        && now.st_dev == kept.status->st_dev && now.st_ino == kept.status->st_ino;
}

} // namespace

std::shared_ptr<const OpenedFolder> LastOpenedFolder::open(const OutputFolder& folder)
{
    if (folder_ && folder.named == named_ && folder.below == below_ && stillAtItsPath(folder, *folder_))
        return folder_;
    auto opened = lookAtOpenedFolder(openOutputFolder(folder), true);
    if (!opened->descriptor.valid()) {
        folder_.reset();
        return opened;
    }
    named_ = folder.named;
    below_ = folder.below;
    folder_ = opened;
    return opened;
}

int makeFoldersBelow(const OutputFolder& folder, std::string& failedAt)
{
    std::string path = folder.named;
    int error = 0;
    const FileDescriptor named = openNamedFolder(folder.named);
    if (!named.valid()) {
        failedAt = path;
        return errno;
    }
    walkBelow(FileDescriptor(::dup(named.get())), folder.below, [&](int parent, const std::string& name) {
        path += '/';
        path += name;
        if (name == "..") {
            error = EACCES;
        } else if (const bool made = ::mkdirat(parent, name.c_str(), 0777) == 0; made || errno == EEXIST) {
            // A new folder's name too must outlast a crash, with the files in it.
            if (made)
                noteFolderChanged(parent, -1);
            FileDescriptor next(::openat(parent, name.c_str(), kFolderStep));
            if (next.valid() || isLink(parent, name))
                return next; // a link ends the walk quietly; its files are refused later
            error = errno == ELOOP ? ENOTDIR : errno;
        } else {
            error = errno;
        }
        failedAt = path;
        return FileDescriptor();
    });
    return error;
}

bool reachableWithoutLinks(const OutputFolder& folder)
{
    bool reachable = true;
    const FileDescriptor named = openNamedFolder(folder.named);
    if (!named.valid())
        return false;
    walkBelow(FileDescriptor(::dup(named.get())), folder.below, [&](int parent, const std::string& name) {
        if (name == "..")
            reachable = false;
        else if (isLink(parent, name))
            reachable = false;
        else
            return FileDescriptor(::openat(parent, name.c_str(), kFolderStep));
        return FileDescriptor();
    });
    return reachable;
}

} // namespace tamblewick
