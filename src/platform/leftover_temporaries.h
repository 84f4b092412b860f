#pragma once
// Temporary files that a killed program could not remove (a signal that cannot be caught, a
// power cut) are removed by a later run once it has written or skipped the same name in that
// folder. Only what is surely this program's own goes: a name of the form ".NAME.tw-XXXXXX" for
// the very output name, a regular file of the user running the program, reached without a link,
// with no other name, whose lock no running program holds. Each temporary file carries that lock
// while its program has it in hand. The one listing of each folder a run makes also tells which
// names were free there.

#include "platform/output_folder.h"

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace tamblewick {

// The hidden name of a temporary file for the output `name`, with a random `suffix` of
// kTemporarySuffixLength letters and digits: ".NAME.tw-XXXXXX". A name too long for that keeps
// only its beginning, in a form (".NAM.tw-cut-XXXXXX") that no clean-up ever takes for a leftover,
// since it cannot tell which output the file was for.
std::string temporaryNameFor(const std::string& name, const std::string& suffix);
constexpr std::size_t kTemporarySuffixLength = 6;

// Takes the in-hand lock on the new temporary file `file` (not shared with anyone yet). False
// only when another program already holds a lock on it: it took it for a leftover, which it is
// about to remove. A file system without locks leaves the file unlocked, and it is never taken for
// a leftover.
bool lockTemporaryFileInHand(int file) noexcept;

// Removes the leftover temporary files for the output `name` in the open folder `folder`. The
// folder is listed once per run (see forgetListedFolders()) and only the names written or skipped
// are looked up after that. Opens nothing but regular files, and none that could block.
void removeLeftoverTemporaryFiles(int folder, const std::string& name);
// The same for a folder whose device and inode are known already: once the folder is listed,
// nothing is looked at on the disk unless its listing held a leftover for `name`.
void removeLeftoverTemporaryFiles(int folder, dev_t device, ino_t inode, const std::string& name);

// The same for a folder given by its place; nothing when it cannot be reached without a link.
void removeLeftoverTemporaryFiles(const OutputFolder& folder, const std::string& name);

// Whether nothing had the name `name` in the open folder `folder` (of this device and inode) when
// the run listed it, listing it now where it has not yet; false where that cannot be told (a
// folder this user cannot read, one of very many entries). A name taken since is not seen, so the
// listing serves only to spare a look-up of each new name, whose answer may change as well.
bool absentWhenListed(int folder, dev_t device, ino_t inode, const std::string& name);

// A new run: folders are listed again, since files may have been left there since.
void forgetListedFolders();

} // namespace tamblewick
