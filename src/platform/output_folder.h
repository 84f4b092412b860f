#pragma once
// The folder a new file goes into: the folder the user named, where a link is followed because the
// user chose it, and below it a path of folders each reached without following a link, so that a
// link planted in the target tree cannot lead the files somewhere else.

#include "platform/file_stream.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace tamblewick {

struct OutputFolder {
    // Deliberately implicit: a folder text alone is a folder the user named.
    OutputFolder(std::string namedFolder, std::string folderBelow = {})
        : named(std::move(namedFolder)), below(std::move(folderBelow))
    {
    }

    std::string named; // as given: "out", "/media/stick", "out/"
    std::string below; // "" or "sub/deeper", without a leading or trailing "/"

    // "named/below", or the named folder alone: what a file's path in a message begins with.
    std::string path() const { return below.empty() ? named : named + "/" + below; }
};

// Opens the folder for making files in it (O_PATH: it need not be readable). Invalid, errno set,
// when it cannot be reached: ELOOP or ENOTDIR where a link or a file stands below the named
// folder, ENOENT where a folder is missing.
FileDescriptor openOutputFolder(const OutputFolder& folder);

// An output folder opened once for the files made in it one after another. Opening it, asking
// whether it may be written and closing it again for each file would have every thread of a
// many-core run queue on the folder's own entry in the kernel, file after file.
struct OpenedFolder {
    FileDescriptor descriptor;
    std::optional<struct stat> status; // as looked at once opened
    bool writable = false; // whether this user could make files in it then
    bool inMemoryOnly = false; // tmpfs or ramfs: nothing there outlasts a crash, nothing waits for a disk
    // Opened for a run's files, so that the run's one listing of it may tell that a name is free.
    bool ofARun = false;
};

// `descriptor` (invalid, errno set, when the folder could not be reached) looked at once.
std::shared_ptr<const OpenedFolder> lookAtOpenedFolder(FileDescriptor descriptor, bool ofARun = false);

// The folder one thread of a run opened last, kept open for its next files while its path still
// leads to it: opened again when another folder is asked for, or when that one was renamed,
// removed or replaced. A folder that cannot be reached is not kept.
class LastOpenedFolder {
public:
    std::shared_ptr<const OpenedFolder> open(const OutputFolder& folder);

private:
    std::string named_;
    std::string below_;
    std::shared_ptr<const OpenedFolder> folder_;
};

// Makes each missing folder of `folder.below` (mode 0777 less the umask), one step at a time
// without following a link. A link on the way is left as it is: the files that would go below it
// are refused when they are made. Returns 0, or the system's error code (ENOTDIR for a file in
// a folder's place) with the folder's path at which it failed in `failedAt`.
int makeFoldersBelow(const OutputFolder& folder, std::string& failedAt);

// Whether every folder of `folder.below` that exists is a folder reached without a link, so that
// files made there, after any missing folders are made, stay inside the named folder. False also
// when the named folder cannot be opened.
bool reachableWithoutLinks(const OutputFolder& folder);

} // namespace tamblewick
