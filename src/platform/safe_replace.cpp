#include "platform/safe_replace.h"

#include "errors/errors.h"
#include "platform/file_stream.h"
#include "platform/folder_sync.h"
#include "platform/path_parts.h"
#include "platform/pending_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tamblewick {

namespace {

bool isReadOnly(int folder, const std::string& name, const struct stat& status)
{
    constexpr mode_t anyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
    return (status.st_mode & anyWriteBit) == 0 || ::faccessat(folder, name.c_str(), W_OK, 0) != 0;
}

} // namespace

NewFilePlace placeForNewFile(int folder, const std::string& name, const std::string& path, bool* entryFound,
                             bool seenWritable)
{
    // A folder that may not be searched needs no check of its own: the look-up of the name's own
    // entry below fails with EACCES and is refused as any other failure but ENOENT.
    // The name's own entry: a link there is replaced by the new file, never followed, so what it
    // leads to (a read-only file, a folder, nothing) does not matter; but it cannot be written
    // over in place, nor can anything but a regular file with one name.
    bool earlierFile = false;
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (entryFound != nullptr)
            *entryFound = true;
        if (S_ISDIR(status.st_mode) || (!S_ISLNK(status.st_mode) && isReadOnly(folder, name, status)))
            throw EFCreateError(path);
        earlierFile = S_ISREG(status.st_mode) && status.st_nlink == 1;
    } else if (errno != ENOENT) {
        throw EFCreateError(path);
    } else if (entryFound != nullptr) {
        *entryFound = false;
    }
    if (seenWritable || ::faccessat(folder, ".", W_OK, 0) == 0)
        return NewFilePlace::Beside;
    if (earlierFile)
        return NewFilePlace::OverEarlierFile;
    throw EFCreateError(path);
}

NewFilePlace placeForNewFile(const std::string& path)
{
    const FileDescriptor folder(::open(folderOfPath(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        throw EFCreateError(path);
    return placeForNewFile(folder.get(), std::string(nameOfPath(path)), path);
}

void checkFileCreatable(const std::string& path)
{
    placeForNewFile(path);
}

void replaceFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    PendingFile file(path);
    file.write(bytes);
    file.commit();
    if (!syncChangedFolders())
        throw EWriteError();
}

} // namespace tamblewick
