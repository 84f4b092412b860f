/*
 * Turns what the stat calls report into FileIdentity values. The lookups differ in how they reach
 * the file and which kinds they accept, and all build their result through identityFrom.
 */
#include "platform/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tamblewick {

namespace {

FileIdentity identityFrom(const struct stat& status)
{
    return FileIdentity{status.st_dev,
                        status.st_ino,
                        status.st_size,
                        {status.st_mtim.tv_sec, status.st_mtim.tv_nsec},
                        {status.st_ctim.tv_sec, status.st_ctim.tv_nsec}};
}

} // namespace

// Two different files of equal size and times pass too, so a caller that needs the same file
// unchanged must also compare with ==.
bool sameStamp(const FileIdentity& a, const FileIdentity& b) noexcept
{
    return a.size == b.size && a.modified == b.modified && a.changed == b.changed;
}

std::optional<FileIdentity> identityOf(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return identityFrom(status);
}

std::optional<FileIdentity> identityOfFileEntry(const std::string& path)
{
    struct stat status {};
    // lstat describes a link itself, whose mode is not a regular file's, so one test turns away
    // links and folders alike.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return identityFrom(status);
}

std::optional<FileIdentity> identityOfFileEntry(int folder, const std::string& name)
{
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return identityFrom(status);
}

std::optional<FileIdentity> identityOfOpenFile(int fileDescriptor)
{
    // Asking through the descriptor keeps the answer right even if the path has since been renamed
    // or replaced.
    struct stat status {};
    if (::fstat(fileDescriptor, &status) != 0)
        return std::nullopt;
    return identityFrom(status);
}

} // namespace tamblewick
