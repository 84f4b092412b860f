#pragma once
// Replacing a file so that its name always shows either the earlier file or the complete new
// one, never a partial file: the bytes go to a temporary file beside it, which is put in place
// only once it has been written. Where the folder forbids new files, the complete bytes are then
// written over the earlier file, once it has room for them (a kill or a power cut during that
// copy can leave it damaged).

#include <cstdint>
#include <span>
#include <string>

namespace tamblewick {

// Where the bytes for `path` can go: a new file beside it, or, in a folder that forbids new files
// (no write permission, or a sticky folder holding another user's file), only over the writable
// earlier file itself, which must be a regular file with no other name.
enum class NewFilePlace { Beside, OverEarlierFile };

// Raises EFCreateError with `path` when a file could not be made there: its folder does not
// exist, `path` is a folder, a file there is read-only (not writable by this user, or without any
// write permission bit, which even the superuser respects here), or the folder cannot be written
// and holds no earlier file to write over. A symbolic link at `path` is looked at itself, not
// followed: the new file replaces it, whatever it leads to, where the folder allows new files,
// and is refused where it does not.
NewFilePlace placeForNewFile(const std::string& path);

// The same for the file `name` in the open folder `folder`; `path` names it in the error.
// `entryFound`, where given, tells whether anything had the name. A folder `seenWritable` a moment
// ago is not asked again: should that have changed since, making the file there fails, and the
// caller looks again then.
NewFilePlace placeForNewFile(int folder, const std::string& name, const std::string& path, bool* entryFound = nullptr,
                             bool seenWritable = false);

// placeForNewFile without the answer.
void checkFileCreatable(const std::string& path);

// Makes the file at `path` hold exactly `bytes`, with the permissions a newly created file gets.
// Raises EFCreateError with `path` where placeForNewFile refuses it, or when the temporary
// file cannot be made or put in place, and
// EWriteError when writing or closing it fails (a full disk, a file size limit). On any failure
// the temporary file is removed and an earlier file at `path` stays as it was.
void replaceFile(const std::string& path, std::span<const std::uint8_t> bytes);

} // namespace tamblewick
