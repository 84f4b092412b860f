#pragma once
// The files of a folder and of all its subfolders that match a pattern, for a run over a tree:
// a folder's own matching entries in directory order, then each subfolder in directory order,
// each walked the same way.

#include <string>
#include <sys/types.h>
#include <vector>

namespace tamblewick {

struct TreeEntry {
    // Relative to the folder walked, with "/" between folders: "a.bmp", "sub/deeper/b.BMP". A
    // subfolder that could not be listed ends in "/".
    std::string path;
    int listingError = 0; // the system's error code for a subfolder that could not be listed
};

struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

// Walks the current directory. Folders are descended into and never listed, whatever their
// names; symbolic links to folders are neither; `leaveOut` (the target folder, when it lies
// inside) is not descended into, nor is a folder that is already being walked (a loop through a
// bind mount). The current directory itself is read as DirectorySearch reads it: what cannot be
// read of it ends its listing quietly.
std::vector<TreeEntry> listTree(const std::string& pattern, const FolderIdentity* leaveOut);

// The identity of the folder at `path`; false when it cannot be told.
bool identifyFolder(const std::string& path, FolderIdentity& identity);

} // namespace tamblewick
