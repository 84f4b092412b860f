#pragma once
// Whether a folder takes names that differ only in letter case for one name, known before anything
// is written there. The file system's type tells for most (FAT and exFAT fold, through FUSE too;
// ext4 and the like keep case unless the folder carries the case-folding flag); elsewhere the
// entries already in the folder show it (a name's other spelling found or not), and in an empty
// folder a marked probe file, made and removed at once, where the folder allows new files.

#include <optional>
#include <string>

namespace tamblewick {

enum class CaseFolding { Folds, KeepsCase, Unknown };

enum class FoldingProbe {
    Allowed, // may make (and at once remove) a probe file when the file system's type does not tell
    Never, // writes nothing: unknown where neither the type nor the entries tell
};

// `folder` is followed if it is a link, as a folder the user named is.
CaseFolding caseFoldingOf(const std::string& folder, FoldingProbe probe = FoldingProbe::Allowed);

// The same for the open folder `folder` (O_PATH will do), as a folder below the target is opened
// without following a link; everything is looked at relative to it. `folderPath` names it only for
// the removal of a probe file at a signal.
CaseFolding caseFoldingOf(int folder, const std::string& folderPath, FoldingProbe probe = FoldingProbe::Allowed);

// The open folder's own case-folding flag (ext4, f2fs, tmpfs, bcachefs); none where it cannot be
// read (a folder this user may not read, a file system without the flag).
std::optional<bool> carriesCaseFoldingFlag(int folder);

// What the folder's entries alone show, as caseFoldingOf looks at them.
CaseFolding caseFoldingByEntries(const std::string& folder);

// The probe alone, as caseFoldingOf makes it where the type does not tell: unknown where the
// folder takes no new file.
CaseFolding caseFoldingByProbe(const std::string& folder);

// The probe files' names begin with this mark, which nothing else uses.
inline constexpr const char* caseProbeMark = ".tw-case-";

} // namespace tamblewick
