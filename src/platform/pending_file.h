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
#include <optional>
#include <span>
#include <string>
#include <sys/stat.h>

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

    ~PendingFile();
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The path the file is made for, as given.
    const std::string& path() const noexcept { return path_; }
    // The folder it goes into, open as it was reached (O_PATH), while the object lives.
    int folder() const noexcept { return folder_.get(); }

    // Appends `bytes`, starting their way to the disk. Raises EWriteError when the write stops
    // short (a full disk, a size limit).
    void write(std::span<const std::uint8_t> bytes);

    // Waits until the bytes written are on the disk, so that a crash of the machine after the
    // file has taken its name cannot leave that name empty. Done by whoever wrote the bytes, once
    // they are all written; place() does it where it was not done. Raises EWriteError when the
    // disk reports a failure.
    void finishWriting();

    // Gives the file these access and modification times before it appears at path() (or, written
    // over an earlier file, right after its bytes), and again after it appears where naming it
    // changed them (as FAT through FUSE does). Where they cannot be set, commit raises
    // ETimesError; written over an earlier file it then changes nothing, where that is known
    // before (another user's file).
    void keepTimes(const timespec& accessed, const timespec& modified) noexcept
    {
        times_[0] = accessed;
        times_[1] = modified;
        timesKept_ = true;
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

    // After commit: the file that now stands at path(), as it stands there (times included);
    // none when it cannot be told.
    std::optional<FileIdentity> committedIdentity() const noexcept { return committedIdentity_; }

private:
    // Where the bytes wait until commit.
    enum class Waiting { UnnamedBeside, NamedBeside, OutsideTheFolder };

    PendingFile(std::string path, FileDescriptor folder, std::string name);
    void discard() noexcept;
    void commitUnnamed();
    void commitNamed();
    bool putNamedInPlace(int fileInHand);
    // Writes the waiting bytes over the earlier file at path().
    void writeOverEarlierFile(int waitingBytes);
    // Give `file` the kept times (raising ETimesError), and after it is named, hold them there.
    void applyTimes(int file);
    void holdTimes(int file);
    // Where the file has just been named in folder_: noted for the folder's sync.
    void noteNamed(int file) const noexcept;

    std::string path_;
    FileDescriptor folder_;
    std::string name_;
    Waiting waiting_ = Waiting::UnnamedBeside;
    FileDescriptor file_;
    std::string temporaryName_; // the hidden name in folder_, while there is one
    TemporaryFileName temporaryEntry_;
    std::optional<FileIdentity> committedIdentity_;
    timespec times_[2] = {};
    bool timesKept_ = false;
    timespec timesSet_[2] = {}; // as the file shows them once set
    std::uint64_t written_ = 0;
    std::uint64_t writtenBack_ = 0; // bytes whose write-back has been started
    bool finished_ = false;
};

// For tests: temporary files beside the path get a hidden name even where the file system could
// make them without one, as on file systems that cannot.
void forceNamedTemporaryFiles(bool forced) noexcept;

} // namespace tamblewick
