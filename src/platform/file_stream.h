#pragma once
// Whole-file reading and writing over POSIX descriptors.
//
// Windows lets a reader forbid other programs to write the file while it is open; POSIX has no
// such share mode short of advisory locks that writers ignore, so none is attempted: the file is
// read in one go while it is open and closed at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tamblewick {

// An open descriptor, closed when the object goes.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded (a deferred write error shows here).
    bool close() noexcept;

private:
    int fd_ = -1;
};

// Opens the regular file `name` for reading; anything else (a folder, a FIFO, a device) is refused
// without blocking. Its size when opened goes to `size`. Raises EFOpenError with `name`.
FileDescriptor openFileForReading(const std::string& name, std::uint64_t& size);

// Reads into `bytes` from `offset` on, resuming after short reads, until `bytes` is full or the
// file ends; returns how many bytes were read. Raises EReadError when reading fails.
std::size_t readAt(int fd, std::span<std::uint8_t> bytes, std::uint64_t offset);

// Reads the whole of the regular file `name` and returns its bytes, in `buffer`'s storage when its
// capacity is enough. Anything but a regular file (a folder, a FIFO, a device) is refused without
// blocking. Raises EFOpenError with `name` when the file cannot be opened, EReadError when reading
// fails.
std::vector<std::uint8_t> readWholeFile(const std::string& name, std::vector<std::uint8_t> buffer = {});

// The same, with the storage asked of `lend` once the file's size is known: it is given the bytes
// needed and returns a buffer whose storage is used (any capacity; its contents are overwritten).
std::vector<std::uint8_t> readWholeFile(const std::string& name,
                                        const std::function<std::vector<std::uint8_t>(std::size_t)>& lend);

// Writes all of `bytes`, resuming after short writes; false (errno set) when the write stops short.
bool writeAll(int fd, std::span<const std::uint8_t> bytes) noexcept;

// The same at `offset`, leaving the descriptor's own offset alone.
bool writeAllAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) noexcept;

// Copies every byte of `from` to the same places in `to`, both from their starts; false (errno
// set) when a read or a write fails.
bool copyWholeFile(int from, int to);

} // namespace tamblewick
