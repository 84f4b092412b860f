#pragma once
// Whether a target folder takes names that differ only in letter case for one name, told without
// writing anything there, for --dry-run.

#include <optional>
#include <string>

namespace tamblewick::cli {

// True on FAT and exFAT: the kernel's, or through FUSE (told by the mount's subtype, or by the boot
// sector of the device or image it mounts, where that can be read), and in a folder with the
// case-folding flag; false on the other file systems the kernel names. Elsewhere (FUSE of another
// kind) an entry of the folder is looked up in the other case; nothing when the folder holds no
// entry with a letter, or cannot be looked at.
std::optional<bool> folderFoldsCase(const std::string& folder);

} // namespace tamblewick::cli
