#pragma once
// A file being made for a path: its bytes go to a temporary file, which becomes the file at the
// path only when committed. Until then the path shows the earlier file, if any, and a pending file
// that is dropped without being committed leaves nothing behind.
//
// The temporary file has no name at all where the file system allows it, so that not even a
// killed program leaves one; elsewhere it is a hidden name beside the path, removed on the signals
// that platform/signal_cleanup.h handles. In a folder that forbids new files, the bytes wait
// outside it and are written over the earlier file at commit. The folder is opened once, the way
// platform/output_folder.h says, and everything after is done relative to it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <variant>

#include "platform/file_identity.h"
#include "platform/file_stream.h"
#include "platform/output_folder.h"
#include "platform/temporary_files.h"

namespace tamblewick {

class PendingFile {
public:
    // Raises EFCreateError with `path` when no file can be made there: its folder does not exist,
    // `path` is a folder, a file there is read-only, or the folder cannot be written and holds no
    // earlier file to write over. The folder part of `path` is taken as named, links followed.
    explicit PendingFile(std::string path);

    // The file `name` in `folder`; its path is folder.path() + "/" + name. Raises EFCreateError
    // with that path also when a link stands where a folder below the named one should be.
    PendingFile(const OutputFolder& folder, const std::string& name);
    // The same, in the folder `opened` keeps open for this thread's files.
    PendingFile(const OutputFolder& folder, const std::string& name, LastOpenedFolder& opened);

    ~PendingFile();
    PendingFile(PendingFile&& other) noexcept = default;
    PendingFile& operator=(PendingFile&& other) noexcept = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The path the file is made for, as given.
    const std::string& path() const noexcept { return target_.path; }
    // The folder it goes into, open as it was reached (O_PATH), while the object lives.
    int folder() const noexcept { return target_.folderDescriptor(); }

    // Appends `bytes`, starting their way to the disk. Raises EWriteError when the write stops
    // short (a full disk, a size limit).
    void write(std::span<const std::uint8_t> bytes);

    // Waits until the bytes written are on the disk, so that a crash of the machine after the
    // file has taken its name cannot leave that name empty. Done once the bytes are all written,
    // by the thread that wrote them or one that only waits for the disk meanwhile; place() does it
    // where it was not done. Raises EWriteError when the
    // disk reports a failure.
    void finishWriting();

    // Gives the file these access and modification times before it appears at path() (or, written
    // over an earlier file, right after its bytes), and again after it appears where naming it
    // changed them (as FAT through FUSE does). Where they cannot be set, commit raises
    // ETimesError; written over an earlier file it then changes nothing, where that is known
    // before (another user's file).
    void keepTimes(const timespec& accessed, const timespec& modified) noexcept
    {
        target_.times[0] = accessed;
        target_.times[1] = modified;
        target_.timesKept = true;
    }

    // Puts the written bytes in place at path() (place()), then removes what killed runs left for
    // that name there (removeLeftovers()). Raises EWriteError when writing or closing fails
    // and EFCreateError with the path when the file cannot be put there; the temporary file is
    // then removed and an earlier file at the path stays as it was, except when the copy over it
    // in place fails after it had room for the new bytes. Once committed, the object is done.
    void commit()
    {
        place();
        removeLeftovers();
    }

    // commit() in its two steps, for a caller that holds the termination signals over the first
    // alone: listing the folder may wait on its file system.
    void place();
    void removeLeftovers() noexcept;

    // Whether its bytes wait for a disk before the file is placed: not on tmpfs, nor in a build
    // that leaves the syncs out.
    bool waitsForDisk() const noexcept;

    // Whether nothing had the name in the folder when the object was made.
    bool nameWasFree() const noexcept { return target_.nameWasFree; }
    // The folder's device and inode, as looked at when the object was made; none when they could
    // not be told.
    std::optional<std::pair<dev_t, ino_t>> folderIdentity() const noexcept
    {
        const auto& status = target_.folder->status;
        if (!status)
            return std::nullopt;
        return std::pair{status->st_dev, status->st_ino};
    }

    // After commit: the file that now stands at path(), as it stands there (times included);
    // none when it cannot be told.
    std::optional<FileIdentity> committedIdentity() const noexcept { return target_.committedIdentity; }

private:
    // The file being made, as every place its bytes wait in needs it.
    struct Target {
        Target(std::string pathGiven, std::shared_ptr<const OpenedFolder> folderOpen, std::string nameGiven);
        int folderDescriptor() const noexcept { return folder->descriptor.get(); }
        // Gives `file` the kept times (raising ETimesError), and after it is named, holds them there.
        void applyTimes(int file);
        void holdTimes(int file) const;
        // `file` has just taken the name: noted for the folder's sync, its times held, and looked at
        // once in place (naming a file changes its times).
        void named(int file);
        // Writes the waiting bytes over the earlier file at path.
        void writeOverEarlierFile(int waitingBytes);

        std::string path;
        std::string name;
        std::string folderText; // path up to name: the folder as given, ending in "/", or empty
        // Looked at once, by the thread that opens it, so that placing has nothing to ask of it.
        std::shared_ptr<const OpenedFolder> folder;
        bool nameWasFree = false;
        timespec times[2] = {};
        bool timesKept = false;
        timespec timesSet[2] = {}; // as the file shows them once set
        std::optional<FileIdentity> committedIdentity;
    };

    // A hidden name in the folder for bytes on their way to the file, entered for removal on a
    // signal; removed with the object, unless it has been renamed into place (forget()).
    class HiddenName {
    public:
        HiddenName() noexcept = default;
        HiddenName(int folder, std::string name, TemporaryFileName entry) noexcept;
        ~HiddenName() { remove(); }
        HiddenName(HiddenName&& other) noexcept;
        HiddenName& operator=(HiddenName&& other) noexcept;
        HiddenName(const HiddenName&) = delete;
        HiddenName& operator=(const HiddenName&) = delete;

        const std::string& text() const noexcept { return name_; }
        void forget() noexcept;

    private:
        void remove() noexcept;

        int folder_ = -1;
        std::string name_; // empty when there is none
        TemporaryFileName entry_;
    };

    // The places the bytes wait in until commit, each putting them at the path its own way.
    // Nothing waits once they are placed or dropped.
    struct Placed {};
    // Without a name beside the path, given one at commit.
    struct UnnamedBeside {
        static constexpr bool kSyncedThere = true;
        void place(Target& target);
        FileDescriptor file;
    };
    // Under a hidden name beside the path, renamed over it at commit.
    struct NamedBeside {
        static constexpr bool kSyncedThere = true;
        // Invalid (errno set) when no hidden file can be made.
        static NamedBeside open(const Target& target);
        void place(Target& target);
        // place() for bytes that have their times already.
        void rename(Target& target);
        HiddenName hidden;
        FileDescriptor file;
    };
    // Outside a folder that forbids new files, written over the earlier file at commit: the copy
    // is synced there.
    struct OutsideTheFolder {
        static constexpr bool kSyncedThere = false;
        void place(Target& target);
        FileDescriptor file;
    };
    using Waiting = std::variant<Placed, UnnamedBeside, NamedBeside, OutsideTheFolder>;

    // The file the bytes wait in (-1 once placed), and whether they are synced there.
    struct WaitingFile {
        int descriptor = -1;
        bool syncedThere = false;
    };

    PendingFile(std::string path, std::shared_ptr<const OpenedFolder> folder, std::string name);
    static Waiting whereToWait(Target& target);
    WaitingFile waitingFile() const noexcept;
    void finish(WaitingFile file);

    // Declared before the target so that a move assigns it while the folder it names files in is
    // open; the destructor drops it first for the same reason.
    Waiting waiting_;
    Target target_;
    std::uint64_t written_ = 0;
    std::uint64_t writtenBack_ = 0; // bytes whose write-back has been started
    bool finished_ = false;
};

// For tests: temporary files beside the path get a hidden name even where the file system could
// make them without one, as on file systems that cannot.
void forceNamedTemporaryFiles(bool forced) noexcept;

} // namespace tamblewick
