#pragma once
// The files a run has put in place, to tell when a later name would replace one of them. Looking
// up a name costs the same however many files the run has written: one lstat and two hash
// look-ups, and one more lstat when the entry is an earlier output.
//
// A name collides only when its own entry (a link is replaced, not followed) is still a file the
// run wrote, unchanged: either the entry of that output's own name, showing the output's size and
// times, or the very file under another name (same device and inode and the same size and times,
// which a file that later took a freed inode number does not have, and still at the output's own
// name). A FUSE file system that folds letter case gives each spelling its own inode number, so
// the first commit of a run also looks whether the target folds case (its name with the case of
// ".jpg" swapped shows the same size and times); from then on every spelling of an output's name
// counts as its own name.

#include "platform/file_identity.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tamblewick {

class CommittedOutputs {
public:
    // The listed name that wrote the file now at `path`, when this run wrote it and it has not
    // changed since.
    const std::string* writerOf(const std::string& path) const;

    // Notes that `listedName` has just put its file in place at `path`; `committed` is what the
    // commit saw of it.
    void add(const std::string& path, std::optional<FileIdentity> committed, std::string listedName);

    // Whether the target was seen to fold letter case (after the first file).
    bool foldsCase() const noexcept { return foldsCase_.value_or(false); }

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
    // The key of byName_: the path, case-folded where the target folds case.
    std::string nameKey(const std::string& path) const;
    bool targetFoldsCase(const std::string& path, const FileIdentity& placed) const;

    std::vector<Output> outputs_;
    std::unordered_map<FileIdentity, std::size_t, IdentityHash> byIdentity_;
    std::unordered_map<std::string, std::size_t> byName_;
    std::optional<bool> foldsCase_;
};

// `path` with its letters in one case, as a case-folding file system compares names: ASCII, and
// in valid UTF-8 every letter that has a simple upper-case form; other bytes stay as they are.
std::string foldedCase(const std::string& path);

} // namespace tamblewick
