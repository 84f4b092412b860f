#pragma once
// A folder (and with `recursive` every subfolder, also those made later) watched for files whose
// writers have finished with them. The kernel tells of each file closed after writing and each
// file moved in (inotify); such a file is taken once no process holds it open for writing, which
// a read lease shows where we may take one, and otherwise once its size and times have held for
// the settling time. Folders on file systems where other machines write (NFS, SMB, sshfs and the
// like), whose writes the kernel does not report, and folders beyond the kernel's limit of
// watches, are looked at again every settling time instead, and their files taken once they have
// held still for that long. Nothing runs between events: the wait is a blocking poll, with a
// timeout only while a file settles or a folder is looked at in turn.

#include "platform/directory_tree.h"
#include "platform/file_identity.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tamblewick {

struct MountEntry;

// The watched folder itself is gone (removed, moved away, unmounted) or cannot be opened.
class EFolderGone : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether the mount is of a file system that other machines write to, unseen by the kernel's
// events here: its type ("nfs", "nfs4", "cifs", "smb3", "ceph", "9p"...) or its FUSE subtype
// ("sshfs", "rclone", "s3fs"...).
bool writtenFromElsewhere(const MountEntry& mount);

enum class WriterCheck {
    NoWriter, // a read lease was granted: no process has the file open for writing
    Writing, // some process still has it open for writing
    Unknown, // no lease may be taken here (another user's file, a file system without leases)
};

// Whether any process holds the regular file `name` (relative to the open folder `folder`) open
// for writing, told by taking a read lease and letting it go at once. SIGIO, by which the kernel
// would break a lease, is ignored from the first call on: its default would end the program.
WriterCheck writerCheck(int folder, const std::string& name);

class FolderWatch {
public:
    struct Settings {
        bool recursive = false;
        std::chrono::milliseconds settleTime{2000};
        std::optional<FolderIdentity> leaveOut; // not descended into (the target folder)
        std::string pattern = "*.bmp";
    };
    // A line for the user (no program name in front): the kernel's limit reached, a folder that
    // is looked at in turn, a folder that cannot be listed.
    using Notice = std::function<void(const std::string& text)>;

    // Starts watching `root`, an absolute path, before anything is listed, so that nothing
    // written meanwhile goes unnoticed. Raises EFolderGone when `root` cannot be opened.
    FolderWatch(std::string root, Settings settings, Notice notice);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // The files of the tree that match the pattern, as a run over it lists them (a folder's own
    // files in directory order, then each subfolder), less those still being written, which the
    // watch keeps and hands on once they are finished. Each name is relative to `root`.
    std::vector<std::string> finishedFiles();

    // Blocks until at least one file is finished, and returns those finished since the last call
    // in the order they finished. A file is not handed on again until it changes. Raises
    // EFolderGone once `root` itself is removed, moved or unmounted. With `within`, returns
    // nothing once that has passed with no file finished.
    std::vector<std::string> nextFinished(std::optional<std::chrono::milliseconds> within = {});

    // True once some folder is looked at in turn rather than watched.
    bool polling() const noexcept { return !polled_.empty(); }
    std::size_t watchedFolders() const noexcept { return folderOfWatch_.size(); }

private:
    struct Settling {
        std::optional<FileIdentity> stamp;
        std::chrono::steady_clock::time_point stillSince;
    };
    struct Retry {
        std::chrono::steady_clock::time_point due;
        std::chrono::milliseconds after;
    };
    enum class Watching { Watched, Polled, Loop };

    // Watches (or else polls) `folder` and, with `recursive`, each folder below it not yet known.
    // Its files go into `listed` when given, as the first listing; otherwise each is considered.
    void addTree(const std::string& folder, std::vector<std::string>* listed);
    Watching watchFolder(const std::string& folder, int descriptor);
    void forgetTree(const std::string& folder);
    void scanFolder(const std::string& folder, int descriptor, std::vector<std::string>* listed,
                    std::vector<std::string>& subfolders);
    void readEvents();
    void rescan();
    void lookAt(const std::vector<std::string>& folders);
    void checkSettling();
    void consider(const std::string& name);
    void settle(const std::string& name, const std::optional<FileIdentity>& stamp);
    void lookAgain(const std::string& name, std::chrono::milliseconds after);
    void checkRetries();
    void finish(const std::string& name, const std::optional<FileIdentity>& stamp);
    bool unchangedSinceHanded(const std::string& name, const std::optional<FileIdentity>& stamp) const;
    bool inPolledFolder(const std::string& name) const;
    bool remoteFolder(int descriptor);
    std::optional<FileIdentity> stampOf(const std::string& name) const;
    int timeoutMilliseconds() const;
    std::string shown(const std::string& folder) const;

    std::string root_;
    Settings settings_;
    Notice notice_;
    int rootDescriptor_ = -1;
    int inotify_ = -1;
    int parentWatch_ = -1;
    std::string rootName_;
    bool limitReached_ = false;
    bool rootGone_ = false;

    std::unordered_map<int, std::string> folderOfWatch_;
    std::unordered_map<std::string, int> watchOfFolder_;
    std::set<std::string> polled_;
    std::map<std::pair<dev_t, ino_t>, std::string> polledIdentities_;
    std::vector<std::string> initial_;
    std::chrono::steady_clock::time_point nextLook_;
    std::unordered_map<dev_t, bool> remoteDevices_;
    std::unordered_map<std::string, Settling> settling_;
    std::unordered_map<std::string, Retry> retries_; // leases refused, asked for again
    // What each file was when it was last handed on, to hand it on again only once it changes.
    std::unordered_map<std::string, std::optional<FileIdentity>> handed_;
    std::deque<std::string> finished_;
    std::unordered_set<std::string> finishedSet_;
};

} // namespace tamblewick
