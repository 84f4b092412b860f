#include "platform/safe_replace.h"

#include "errors/errors.h"
#include "platform/pending_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tamblewick {

namespace {

struct PathParts {
    std::string folder; // with its trailing "/", or empty for the current directory
    std::string name;
};

PathParts splitPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool isReadOnly(const std::string& path, const struct stat& status)
{
    constexpr mode_t anyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
    return (status.st_mode & anyWriteBit) == 0 || ::access(path.c_str(), W_OK) != 0;
}

} // namespace

NewFilePlace placeForNewFile(const std::string& path)
{
    const PathParts parts = splitPath(path);
    const std::string folder = parts.folder.empty() ? std::string(".") : parts.folder;
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || ::access(folder.c_str(), X_OK) != 0)
        throw EFCreateError(path);
    // The name's own entry: a link there is replaced by the new file, never followed, so what it
    // leads to (a read-only file, a folder, nothing) does not matter; but it cannot be written
    // over in place.
    bool earlierFile = false;
    if (::lstat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode) || (!S_ISLNK(status.st_mode) && isReadOnly(path, status)))
            throw EFCreateError(path);
        earlierFile = S_ISREG(status.st_mode);
    } else if (errno != ENOENT) {
        throw EFCreateError(path);
    }
    if (::access(folder.c_str(), W_OK) == 0)
        return NewFilePlace::beside;
    if (earlierFile)
        return NewFilePlace::overEarlierFile;
    throw EFCreateError(path);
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
}

} // namespace tamblewick
