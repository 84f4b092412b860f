#pragma once
// Replacing a file so that its name always shows either the earlier file or the complete new
// one, never a partial file: the bytes go to a temporary file beside it, which is renamed into
// place only once it has been written and closed.

#include <cstdint>
#include <span>
#include <string>

namespace tamblewick {

// Raises EFCreateError with `path` when a file could not be created there: its folder does not
// exist or cannot be written, `path` is a folder, or a file there is read-only (not writable by
// this user, or without any write permission bit, which even the superuser respects here).
void checkFileCreatable(const std::string& path);

// Makes the file at `path` hold exactly `bytes`, with the permissions a newly created file gets.
// Raises EFCreateError with `path` where checkFileCreatable refuses it, or when the temporary
// file cannot be made or put in place, and
// EWriteError when writing or closing it fails (a full disk, a file size limit). On any failure
// the temporary file is removed and an earlier file at `path` stays as it was.
void replaceFile(const std::string& path, std::span<const std::uint8_t> bytes);

} // namespace tamblewick
