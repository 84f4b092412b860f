#pragma once
// A file being made for a path: its bytes go to a temporary file, which becomes the file at the
// path only when committed. Until then the path shows the earlier file, if any, and a pending file
// that is dropped without being committed leaves nothing behind.

#include <cstdint>
#include <span>
#include <string>

#include "platform/file_identity.h"
#include "platform/file_stream.h"

#include <optional>

namespace tamblewick {

class PendingFile {
public:
    // Raises EFCreateError with `path` when no file can be made there: its folder does not exist
    // or cannot be written, `path` is a folder, or a file there is read-only.
    explicit PendingFile(std::string path);
    ~PendingFile();
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The path the file is made for, as given.
    const std::string& path() const noexcept { return path_; }

    // Appends `bytes`. Raises EWriteError when the write stops short (a full disk, a size limit).
    void write(std::span<const std::uint8_t> bytes);

    // Puts the written bytes in place at path(). Raises EWriteError when closing fails and
    // EFCreateError with the path when the file cannot be put there; the temporary file is then
    // removed and an earlier file at the path stays as it was. Once committed, the object is done.
    void commit();

    // After commit: which file now stands at path(); none when it cannot be told.
    std::optional<FileIdentity> committedIdentity() const noexcept { return committedIdentity_; }

private:
    void discard() noexcept;

    std::string path_;
    std::string temporaryPath_; // empty once committed or discarded
    FileDescriptor file_;
    std::optional<FileIdentity> committedIdentity_;
};

} // namespace tamblewick
