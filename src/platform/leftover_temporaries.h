#pragma once
// Temporary files that a killed program could not remove (a signal that cannot be caught, a
// power cut) are removed by the next run that writes the same names into that folder. Each
// temporary file carries a lock while its program has it in hand, so a file whose lock can be
// taken belongs to no running program.

#include <string>

namespace tamblewick {

// Takes the in-hand lock on the new temporary file `file` (not shared with anyone yet). False
// only when another program already holds a lock on it: it took it for a leftover, which it is
// about to remove. A file system without locks leaves the file unlocked, and it is never taken for
// a leftover.
bool lockTemporaryFileInHand(int file) noexcept;

// Removes the leftover temporary files for `path` (".NAME.XXXXXX" beside it, as this program
// names them): each one whose lock no running program holds. The folder is listed once per run
// (see forgetListedFolders()) and only the names written are looked up after that.
void removeLeftoverTemporaryFiles(const std::string& path);

// A new run: folders are listed again, since files may have been left there since.
void forgetListedFolders();

// The hidden name pattern's pieces, shared with the code that makes the names.
constexpr std::size_t kMaxNameInTemporary = 200;
constexpr std::size_t kTemporarySuffixLength = 6;

} // namespace tamblewick
