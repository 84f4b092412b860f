#pragma once
// Making what a run wrote survive a crash of the machine. A file's bytes reach the disk before
// the name that shows it (PendingFile does that); the folders whose entries changed are written
// out here, each once, before the run says it is done, so that every file it reported written
// still has its name afterwards. Files are placed, and their folders noted, by one thread at a
// time; the final sync comes once every placing has ended.

#include <sys/types.h>

namespace tamblewick {

// Whether this build waits for the disk at all: a build for measuring the cost of the waits
// leaves them out (TAMBLEWICK_BENCH_WITHOUT_SYNCS), and must never be shipped.
#ifdef TAMBLEWICK_WITHOUT_SYNCS
inline constexpr bool kSyncsToDisk = false;
#else
inline constexpr bool kSyncsToDisk = true;
#endif

// Notes that an entry of the folder open as `folder` (O_PATH will do) changed, naming the open
// file `placed`, which stands in for the folder where the folder itself cannot be opened for
// reading. Cheap: the waiting is done by syncFoldersBeyondBound() and syncChangedFolders().
void noteFolderChanged(int folder, int placed) noexcept;
// The same for a folder whose device and inode are known already.
void noteFolderChanged(int folder, dev_t device, ino_t inode, int placed) noexcept;

// Syncs the folders that fell out of the bounded set of folders kept open for a later sync, so
// that a run over many folders holds few descriptors. A failure is kept for syncChangedFolders().
void syncFoldersBeyondBound() noexcept;

// Syncs every folder noted since the last call, then forgets them. False, errno set, when one of
// them (or one synced earlier by syncFoldersBeyondBound) could not be written out.
bool syncChangedFolders() noexcept;

} // namespace tamblewick
