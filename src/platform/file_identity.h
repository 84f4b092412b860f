#pragma once
// Which file a name stands for: two names are one file when device and inode agree, as on a
// file system that ignores letter case, where "a.jpg" and "A.jpg" are the same file. An inode
// number is used again once its file is gone, and FUSE gives each spelling of a name a number of
// its own, so the identity also carries what a new file or a rewrite changes: the size and the
// times of the last change of the bytes and of the file.

#include <ctime>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tamblewick {

struct FileTime {
    std::time_t seconds = 0;
    long nanoseconds = 0;
    friend bool operator==(const FileTime&, const FileTime&) = default;
};

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    FileTime modified; // the bytes
    FileTime changed; // the bytes, the name's links or the permissions

    // One file: device and inode; the rest may have changed since.
    friend bool operator==(const FileIdentity& a, const FileIdentity& b)
    {
        return a.device == b.device && a.inode == b.inode;
    }
};

// Whether `a` and `b` show the file unchanged between them: same size and times to the
// nanosecond. Says nothing of which file either is.
bool sameStamp(const FileIdentity& a, const FileIdentity& b) noexcept;

// The identity of the file at `path`, following links; none when there is no file there.
std::optional<FileIdentity> identityOf(const std::string& path);

// The identity of the regular file whose entry is `path` itself; none when there is none, or the
// entry is a link (not followed), a folder or anything else.
std::optional<FileIdentity> identityOfFileEntry(const std::string& path);
// The same for the entry `name` in the open folder `folder`, with no path to walk again.
std::optional<FileIdentity> identityOfFileEntry(int folder, const std::string& name);

// The identity of the open file `fileDescriptor`; none when it cannot be told.
std::optional<FileIdentity> identityOfOpenFile(int fileDescriptor);

} // namespace tamblewick
