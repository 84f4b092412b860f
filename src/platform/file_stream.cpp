#include "platform/file_stream.h"

#include "errors/errors.h"
#include "platform/huge_pages.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tamblewick {

FileDescriptor::~FileDescriptor()
{
    close();
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool FileDescriptor::close() noexcept
{
    if (fd_ < 0)
        return true;
    // Linux releases the descriptor even when close fails, so it is never retried.
    return ::close(std::exchange(fd_, -1)) == 0;
}

// O_NONBLOCK keeps a FIFO or a device from holding up the open; on the regular file that is
// then required it changes nothing.
FileDescriptor openFileForReading(const std::string& name, std::uint64_t& size)
{
    FileDescriptor file(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.valid())
        throw EFOpenError(name);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0)
        throw EFOpenError(name);
    size = static_cast<std::uint64_t>(status.st_size);
    return file;
}

std::size_t readAt(int fd, std::span<std::uint8_t> bytes, std::uint64_t offset)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got =
            ::pread(fd, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(offset + filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw EReadError();
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

std::vector<std::uint8_t> readWholeFile(const std::string& name, std::vector<std::uint8_t> buffer)
{
    return readWholeFile(name, [&buffer](std::size_t) { return std::move(buffer); });
}

std::vector<std::uint8_t> readWholeFile(const std::string& name,
                                        const std::function<std::vector<std::uint8_t>(std::size_t)>& lend)
{
    std::uint64_t size = 0;
    const FileDescriptor file = openFileForReading(name, size);
    const auto expected = static_cast<std::size_t>(size);

    // One byte beyond the expected size lets a file that grew since fstat be noticed without a
    // second allocation in the common case. A lent buffer's bytes are overwritten, not cleared
    // first, so that only storage it did not have yet is initialised.
    const std::size_t wanted = expected + 1;
    std::vector<std::uint8_t> buffer = lend(wanted);
    if (buffer.size() < wanted) {
        // Too small a buffer is let go before the new one is taken: its bytes need no copying.
        if (buffer.capacity() < wanted)
            buffer = std::vector<std::uint8_t>();
        reserveAdvised(buffer, wanted);
        buffer.resize(wanted);
    }
    std::size_t filled = 0;
    for (;;) {
        if (filled == buffer.size()) {
            const std::size_t grown = buffer.size() * 2;
            reserveAdvised(buffer, grown);
            buffer.resize(grown);
        }
        const std::size_t room = buffer.size() - filled;
        const std::size_t got = readAt(file.get(), std::span(buffer).subspan(filled), filled);
        filled += got;
        if (got < room) // readAt stops short only at the end of the file
            break;
    }
    buffer.resize(filled);
    return buffer;
}

namespace {

// Calls `writeSome(bytes, done)` until all are written, resuming after short writes and signals.
template <typename WriteSome> bool writeEvery(std::span<const std::uint8_t> bytes, WriteSome&& writeSome) noexcept
{
    std::uint64_t done = 0;
    while (!bytes.empty()) {
        const ssize_t written = writeSome(bytes, done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        done += static_cast<std::uint64_t>(written);
    }
    return true;
}

} // namespace

bool writeAll(int fd, std::span<const std::uint8_t> bytes) noexcept
{
    return writeEvery(bytes, [fd](std::span<const std::uint8_t> left, std::uint64_t) {
        return ::write(fd, left.data(), left.size());
    });
}

bool writeAllAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) noexcept
{
    return writeEvery(bytes, [fd, offset](std::span<const std::uint8_t> left, std::uint64_t done) {
        return ::pwrite(fd, left.data(), left.size(), static_cast<off_t>(offset + done));
    });
}

bool copyWholeFile(int from, int to)
{
    std::vector<std::uint8_t> chunk(1 << 16);
    for (std::uint64_t offset = 0;;) {
        const ssize_t got = ::pread(from, chunk.data(), chunk.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!writeAllAt(to, std::span(chunk.data(), static_cast<std::size_t>(got)), offset))
            return false;
        offset += static_cast<std::uint64_t>(got);
    }
}

} // namespace tamblewick
