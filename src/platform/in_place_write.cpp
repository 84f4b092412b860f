#include "platform/in_place_write.h"

#include "errors/errors.h"
#include "platform/folder_sync.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/fs.h>
#include <span>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace tamblewick {

namespace {

constexpr std::size_t kChunk = 1 << 16;

bool writableInPlace(const struct stat& status)
{
    return S_ISREG(status.st_mode) && status.st_nlink == 1;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Zeros from `from` to `to`, where the file system cannot reserve room without writing.
bool writeZeros(int fd, off_t from, off_t to)
{
    const std::vector<std::uint8_t> zeros(kChunk, 0);
    for (off_t at = from; at < to;) {
        const std::size_t size = static_cast<std::size_t>(std::min<off_t>(to - at, static_cast<off_t>(kChunk)));
        if (!writeAllAt(fd, std::span(zeros.data(), size), static_cast<std::uint64_t>(at)))
            return false;
        at += static_cast<off_t>(size);
    }
    // Space is taken only once the zeros reach the disk on some file systems.
    return ::fdatasync(fd) == 0 || errno == EINVAL;
}

constexpr long kBtrfsMagic = 0x9123683E;

// Whether writing over the file's own bytes needs room of its own: on a copy-on-write file system
// every block written goes somewhere new, so growing the file reserves nothing for the overwrite.
// A file with copy-on-write turned off is written in place there too.
bool overwriteTakesNewRoom(int fd)
{
    struct statfs kind {};
    if (::fstatfs(fd, &kind) != 0 || kind.f_type != kBtrfsMagic)
        return false;
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags & FS_NOCOW_FL) == 0;
}

// Whether the file system shows room for `size` new bytes (an estimate on btrfs), beside what
// it keeps for the superuser when this user is not that.
bool roomFor(int fd, off_t size)
{
    struct statvfs room {};
    if (::fstatvfs(fd, &room) != 0)
        return false;
    const auto available = static_cast<unsigned long long>(room.f_bavail) * room.f_frsize;
    return static_cast<unsigned long long>(size) <= available;
}

// Room for `size` bytes, taken before a byte of the earlier file changes.
bool reserve(int fd, off_t earlierSize, off_t size)
{
    if (size == 0)
        return true;
    if (overwriteTakesNewRoom(fd) && !roomFor(fd, size)) {
        errno = ENOSPC;
        return false;
    }
    if (::fallocate(fd, 0, 0, size) == 0)
        return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    return size <= earlierSize || writeZeros(fd, earlierSize, size);
}

} // namespace

FileDescriptor openEarlierFileToWriteOver(int folder, const std::string& name)
{
    // A handle that opens nothing: what the name stands for is looked at before it is opened.
    const FileDescriptor handle(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat seen {};
    if (!handle.valid() || ::fstat(handle.get(), &seen) != 0)
        return FileDescriptor();
    if (!writableInPlace(seen)) {
        errno = S_ISLNK(seen.st_mode) ? ELOOP : EPERM;
        return FileDescriptor();
    }
    // The very file looked at, opened again where /proc allows; else by its name, which cannot
    // block either way.
    const std::string self = "/proc/self/fd/" + std::to_string(handle.get());
    FileDescriptor file(::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.valid() && errno == ENOENT)
        file =
            FileDescriptor(::openat(folder, name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    struct stat opened {};
    if (!file.valid() || ::fstat(file.get(), &opened) != 0)
        return FileDescriptor();
    if (!sameFile(opened, seen) || !writableInPlace(opened)) {
        errno = EPERM;
        return FileDescriptor();
    }
    return file;
}

void writeOver(int target, int waitingBytes, const timespec* times)
{
    struct stat earlier {};
    struct stat waiting {};
    if (::fstat(target, &earlier) != 0 || ::fstat(waitingBytes, &waiting) != 0)
        throw EWriteError();
    if (!reserve(target, earlier.st_size, waiting.st_size)) {
        // Undone, so that the earlier file is as it was: its size, and the times its user sees.
        if (::ftruncate(target, earlier.st_size) == 0) {
            const timespec earlierTimes[2] = {earlier.st_atim, earlier.st_mtim};
            ::futimens(target, earlierTimes);
        }
        throw EWriteError();
    }
    if (!copyWholeFile(waitingBytes, target) || ::ftruncate(target, waiting.st_size) != 0)
        throw EWriteError();
    if (times != nullptr)
        ::futimens(target, times);
    // On the disk before the run may say it is written.
    if (kSyncsToDisk && ::fdatasync(target) != 0 && errno != EINVAL)
        throw EWriteError();
}

} // namespace tamblewick
