#pragma once
// The files a run has put in place, to tell when a later name would replace one of them.
//
// Where the target folder folds letter case, or keeps it, the names decide: two listed names whose
// outputs are one name there collide, whatever the file system shows of the files at that moment
// (a FUSE file system may show a spelling's old attributes for a while, and gives each spelling an
// inode number of its own). How each folder compares names is learnt before its first output is
// put in place (a mount below the target counts as its own). Besides, a name whose entry is the
// very file an earlier name put in place, unchanged since (same device and inode, size and times,
// and still at the earlier output's own name), collides too: that is what names cannot show, as a
// hard link written over in place, or a folder whose folding could not be learnt.

#include "platform/case_folding.h"
#include "platform/file_identity.h"
#include "platform/pending_file.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tamblewick {

class CommittedOutputs {
public:
    // Learns how the folder of `path` compares names, unless that is known already: perhaps by a
    // probe file made and removed there, so not while signals are held. `folder` is that folder
    // open as the output was made in it (below the target, reached without a link), and is what
    // is looked at; without it the folder is opened by its path, links followed.
    void learnFolderOf(const std::string& path, int folder);
    void learnFolderOf(const std::string& path);

    // The listed name that put its file in place at `path` (or at a name the folder takes for
    // the same), or whose file is still the one at `path`.
    const std::string* writerOf(const std::string& path);
    // The same for the output `file` is about to put in place at its path: the entry is looked at
    // through the folder `file` holds open, and not at all where no earlier output can stand there:
    // nothing had the name when `file` was made, and the names decide (the folder's folding is
    // known, and no folder has been reached by two paths), so any output put there since would
    // have had this name.
    const std::string* writerOf(const PendingFile& file);

    // Notes that `listedName` has just put its file in place at `path`; `placed` is the file as
    // it stands there now.
    void add(const std::string& path, std::optional<FileIdentity> placed, std::string listedName);

    // How the folder of `path` was found to compare names; unknown before it was learnt.
    CaseFolding foldingOfFolderOf(const std::string& path) const;

private:
    struct Output {
        FileIdentity identity;
        std::string path;
        std::string listedName;
    };
    struct IdentityHash {
        std::size_t operator()(const FileIdentity& identity) const noexcept;
    };

    static bool stillInPlace(const Output& output);
    // writerOf for the entry as `entry` shows it, once no name has told.
    const std::string* writerByIdentity(const std::optional<FileIdentity>& entry) const;
    // Whether the names alone tell every output that could stand at `file`'s name; notes the
    // path by which `file`'s folder was reached.
    bool namesDecideFor(const PendingFile& file);
    // The key of byName_: the path, case-folded where its folder folds case.
    std::string nameKey(const std::string& path);

    std::vector<Output> outputs_;
    std::unordered_map<FileIdentity, std::size_t, IdentityHash> byIdentity_;
    std::unordered_map<std::string, std::size_t> byName_;
    std::unordered_map<std::string, CaseFolding> folders_;
    // The first path each folder was reached by, and whether one was reached by another since.
    std::map<std::pair<dev_t, ino_t>, std::string> folderPaths_;
    bool folderReachedTwice_ = false;
};

// `path` with its letters in one case, as a case-folding file system compares names: ASCII, and
// in valid UTF-8 every letter that has a simple upper-case form; other bytes stay as they are.
std::string foldedCase(const std::string& path);

} // namespace tamblewick
