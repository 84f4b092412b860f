#pragma once
// Which file a name stands for: two names are one file when device and inode agree, as on a
// file system that ignores letter case, where "a.jpg" and "A.jpg" are the same file.

#include <optional>
#include <string>
#include <sys/types.h>

namespace tamblewick {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at `path`, following links; none when there is no file there.
std::optional<FileIdentity> identityOf(const std::string& path);

// The identity of the open file `fileDescriptor`; none when it cannot be told.
std::optional<FileIdentity> identityOfOpenFile(int fileDescriptor);

} // namespace tamblewick
