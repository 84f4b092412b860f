#include "platform/pending_file.h"

#include "errors/errors.h"
#include "platform/folder_sync.h"
#include "platform/in_place_write.h"
#include "platform/kept_attributes.h"
#include "platform/leftover_temporaries.h"
#include "platform/path_parts.h"
#include "platform/safe_replace.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace tamblewick {

namespace {

constexpr int kNameAttempts = 100;
// Write-back is started in steps of whole pages, so that no page is sent twice.
constexpr std::uint64_t kWriteBackStep = 64 * 1024;
constexpr std::uint64_t kPage = 4096;
// Mode 0666 lets the umask (or a default ACL) decide, as for any new file.
constexpr mode_t kNewFileMode = 0666;

std::atomic<bool> namedBesideOnly{false};

std::string randomSuffix()
{
    static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string suffix(kTemporarySuffixLength, ' ');
    for (char& c : suffix)
        c = alphabet[pick(engine)];
    return suffix;
}

bool lacksPermission(int error)
{
    return error == EACCES || error == EPERM;
}

// A file with no name in `folder`; invalid (errno set) where the file system has none such.
FileDescriptor openUnnamed(int folder, const char* path)
{
#ifdef O_TMPFILE
    return FileDescriptor(::openat(folder, path, O_TMPFILE | O_RDWR | O_CLOEXEC, kNewFileMode));
#else
    errno = EOPNOTSUPP;
    return FileDescriptor();
#endif
}

// A file with no name in the open `folder`, unless tests want the named one.
FileDescriptor openUnnamedBeside(int folder)
{
    if (namedBesideOnly.load()) {
        errno = EOPNOTSUPP;
        return FileDescriptor();
    }
    return openUnnamed(folder, ".");
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in `folder` still names the open `file`: another run may have taken it for a
// leftover between its making and its lock.
bool stillNamed(int folder, int file, const std::string& name)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(file, &opened) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && sameFile(opened, named);
}

// The path by which a signal handler removes the temporary `name` in the open `folder`: through
// the descriptor where /proc shows it, so that it reaches that folder whatever was renamed or
// linked since; else by the folder's path as given (`folderText`, ending in "/" or empty).
std::string removalPath(int folder, const std::string& folderText, const std::string& name)
{
    static const bool procShowsDescriptors = ::access("/proc/self/fd", X_OK) == 0;
    if (procShowsDescriptors)
        return "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    return folderText + name;
}

// A new hidden file in `folder` for the output `name`, locked and entered for removal on a
// signal; its name goes to `temporaryName`, its entry to `entry`. Invalid (errno set) on failure.
FileDescriptor openNamed(int folder, const std::string& folderText, const std::string& name, std::string& temporaryName,
                         TemporaryFileName& entry)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = temporaryNameFor(name, randomSuffix());
        FileDescriptor file;
        TemporaryFileName made = TemporaryFileName::enter(removalPath(folder, folderText, candidate), [&] {
            file =
                FileDescriptor(::openat(folder, candidate.c_str(),
                                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, kNewFileMode));
            return file.valid();
        });
        if (!made) {
            if (errno != EEXIST)
                return FileDescriptor();
            continue;
        }
        if (lockTemporaryFileInHand(file.get()) && stillNamed(folder, file.get(), candidate)) {
            temporaryName = std::move(candidate);
            entry = std::move(made);
            return file;
        }
        // Being removed by another run as a leftover: that run removes the name too.
    }
    errno = EEXIST;
    return FileDescriptor();
}

// Bytes kept outside the target folder: in memory, or unnamed in the temporary folder.
FileDescriptor openOutsideTheFolder()
{
    FileDescriptor file(::memfd_create("tamblewick-pending", MFD_CLOEXEC));
    if (file.valid())
        return file;
    const char* temporaryFolder = std::getenv("TMPDIR");
    file = openUnnamed(AT_FDCWD, temporaryFolder != nullptr && *temporaryFolder != '\0' ? temporaryFolder : "/tmp");
    if (file.valid())
        return file;
    return openUnnamed(AT_FDCWD, "/tmp");
}

// Gives the unnamed file `file` the name `name` in `folder`; false (errno set) when it cannot be
// done, EEXIST when something has that name.
bool linkUnnamed(int file, int folder, const std::string& name)
{
    if (::linkat(file, "", folder, name.c_str(), AT_EMPTY_PATH) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    // Without the right to link by descriptor, the same file through its /proc entry.
    const std::string self = std::string("/proc/self/fd/") + std::to_string(file);
    return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

} // namespace

PendingFile::PendingFile(std::string path)
    : PendingFile(path, FileDescriptor(::open(folderOfPath(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
                  std::string(nameOfPath(path)))
{
}

PendingFile::PendingFile(const OutputFolder& folder, const std::string& name)
    : PendingFile(folder.path() + "/" + name, openOutputFolder(folder), name)
{
}

PendingFile::PendingFile(std::string path, FileDescriptor folder, std::string name)
    : path_(std::move(path)), folder_(std::move(folder)), name_(std::move(name))
{
    if (!folder_.valid())
        throw EFCreateError(path_);
    const NewFilePlace place = placeForNewFile(folder_.get(), name_, path_);
    if (place == NewFilePlace::Beside) {
        file_ = openUnnamedBeside(folder_.get());
        if (file_.valid()) {
            keepAttributesOfEarlierFile(folder_.get(), name_.c_str(), file_.get());
            return;
        }
        waiting_ = Waiting::NamedBeside;
        file_ = openNamed(folder_.get(), path_.substr(0, path_.size() - name_.size()), name_, temporaryName_,
                          temporaryEntry_);
        if (file_.valid()) {
            keepAttributesOfEarlierFile(folder_.get(), name_.c_str(), file_.get());
            return;
        }
        // The folder refused after all (an access rule the permission bits do not show).
        if (!lacksPermission(errno) || ::faccessat(folder_.get(), name_.c_str(), W_OK, 0) != 0)
            throw EFCreateError(path_);
    }
    waiting_ = Waiting::OutsideTheFolder;
    file_ = openOutsideTheFolder();
    if (!file_.valid())
        throw EFCreateError(path_);
}

PendingFile::~PendingFile()
{
    discard();
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)), folder_(std::move(other.folder_)), name_(std::move(other.name_)),
      waiting_(other.waiting_), file_(std::move(other.file_)),
      temporaryName_(std::exchange(other.temporaryName_, std::string())),
      temporaryEntry_(std::move(other.temporaryEntry_)),
      committedIdentity_(other.committedIdentity_), times_{other.times_[0], other.times_[1]},
      timesKept_(other.timesKept_), timesSet_{other.timesSet_[0], other.timesSet_[1]}, written_(other.written_),
      writtenBack_(other.writtenBack_), finished_(other.finished_)
{
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept
{
    if (this != &other) {
        discard();
        path_ = std::move(other.path_);
        folder_ = std::move(other.folder_);
        name_ = std::move(other.name_);
        waiting_ = other.waiting_;
        file_ = std::move(other.file_);
        temporaryName_ = std::exchange(other.temporaryName_, std::string());
        temporaryEntry_ = std::move(other.temporaryEntry_);
        committedIdentity_ = other.committedIdentity_;
        times_[0] = other.times_[0];
        times_[1] = other.times_[1];
        timesKept_ = other.timesKept_;
        timesSet_[0] = other.timesSet_[0];
        timesSet_[1] = other.timesSet_[1];
        written_ = other.written_;
        writtenBack_ = other.writtenBack_;
        finished_ = other.finished_;
    }
    return *this;
}

void PendingFile::write(std::span<const std::uint8_t> bytes)
{
    if (!file_.valid() || !writeAll(file_.get(), bytes))
        throw EWriteError();
    written_ += bytes.size();
    // Bytes kept outside the folder are copied at commit; those copies are synced there.
    if (!kSyncsToDisk || waiting_ == Waiting::OutsideTheFolder)
        return;
    const std::uint64_t wholePages = written_ / kPage * kPage;
    if (wholePages - writtenBack_ >= kWriteBackStep) {
        // Only a hint to start: the wait is in finishWriting().
        ::sync_file_range(file_.get(), static_cast<off_t>(writtenBack_), static_cast<off_t>(wholePages - writtenBack_),
                          SYNC_FILE_RANGE_WRITE);
        writtenBack_ = wholePages;
    }
}

void PendingFile::finishWriting()
{
    if (finished_)
        return;
    if (!file_.valid())
        throw EWriteError();
    finished_ = true;
    if (!kSyncsToDisk || waiting_ == Waiting::OutsideTheFolder)
        return;
    // The rest of the write-back starts here too: nothing is left to do before waiting for it.
    writtenBack_ = written_;
    if (::fdatasync(file_.get()) != 0 && errno != EINVAL) {
        finished_ = false;
        throw EWriteError();
    }
}

void PendingFile::noteNamed(int file) const noexcept
{
    noteFolderChanged(folder_.get(), file);
}

void PendingFile::place()
{
    if (!file_.valid()) {
        discard();
        throw EWriteError();
    }
    try {
        finishWriting();
        switch (waiting_) {
        case Waiting::UnnamedBeside: commitUnnamed(); break;
        case Waiting::NamedBeside: commitNamed(); break;
        case Waiting::OutsideTheFolder: writeOverEarlierFile(file_.get()); break;
        }
    } catch (...) {
        discard();
        throw;
    }
    discard();
}

void PendingFile::removeLeftovers() noexcept
{
    try {
        removeLeftoverTemporaryFiles(folder_.get(), name_);
    } catch (...) {
        // The file is in place; what a killed run left waits for another run.
    }
    syncFoldersBeyondBound();
}

void PendingFile::applyTimes(int file)
{
    if (!timesKept_)
        return;
    struct stat shown {};
    if (::futimens(file, times_) != 0 || ::fstat(file, &shown) != 0)
        throw ETimesError(path_, std::system_category().message(errno));
    timesSet_[0] = shown.st_atim;
    timesSet_[1] = shown.st_mtim;
}

void PendingFile::holdTimes(int file)
{
    if (!timesKept_)
        return;
    struct stat shown {};
    if (::fstat(file, &shown) != 0)
        throw ETimesError(path_, std::system_category().message(errno));
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    if (same(shown.st_atim, timesSet_[0]) && same(shown.st_mtim, timesSet_[1]))
        return;
    if (::futimens(file, times_) != 0)
        throw ETimesError(path_, std::system_category().message(errno));
}

void PendingFile::commitUnnamed()
{
    applyTimes(file_.get());
    // Looked at once in place: naming a file changes its times.
    if (linkUnnamed(file_.get(), folder_.get(), name_)) {
        noteNamed(file_.get());
        holdTimes(file_.get());
        committedIdentity_ = identityOfOpenFile(file_.get());
        if (!file_.close())
            throw EWriteError();
        return;
    }
    if (errno != EEXIST) {
        // No way to name it here: the bytes go to a named file instead.
        FileDescriptor named = openNamed(folder_.get(), path_.substr(0, path_.size() - name_.size()), name_,
                                         temporaryName_, temporaryEntry_);
        if (!named.valid())
            throw EFCreateError(path_);
        keepAttributesOfEarlierFile(folder_.get(), name_.c_str(), named.get());
        if (!copyWholeFile(file_.get(), named.get())
            || (kSyncsToDisk && ::fdatasync(named.get()) != 0 && errno != EINVAL))
            throw EWriteError();
        file_ = std::move(named);
        commitNamed();
        return;
    }
    // An earlier file: a hidden name first, locked before it shows, then renamed over it in one step.
    lockTemporaryFileInHand(file_.get());
    for (int attempt = 0; attempt < kNameAttempts && temporaryName_.empty(); ++attempt) {
        std::string candidate = temporaryNameFor(name_, randomSuffix());
        const std::string folderText = path_.substr(0, path_.size() - name_.size());
        TemporaryFileName made = TemporaryFileName::enter(removalPath(folder_.get(), folderText, candidate), [&] {
            return linkUnnamed(file_.get(), folder_.get(), candidate);
        });
        if (made) {
            temporaryName_ = std::move(candidate);
            temporaryEntry_ = std::move(made);
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (temporaryName_.empty())
        throw EFCreateError(path_);
    if (!putNamedInPlace(file_.get())) {
        // A sticky folder holding another user's file: written over instead.
        writeOverEarlierFile(file_.get());
        return;
    }
    if (!file_.close())
        throw EWriteError();
}

void PendingFile::commitNamed()
{
    applyTimes(file_.get());
    // The lock stays until the name is gone, or another run could take the file for a leftover.
    const FileDescriptor keepsTheLock(::dup(file_.get()));
    if (!file_.close())
        throw EWriteError();
    if (!putNamedInPlace(keepsTheLock.get()))
        writeOverEarlierFile(keepsTheLock.get());
}

// Renames the hidden file, open as `fileInHand`, over path(). False where the folder lets this user
// make files but not replace the earlier one (a sticky folder holding another user's file); raises
// EFCreateError where it fails otherwise.
bool PendingFile::putNamedInPlace(int fileInHand)
{
    if (::renameat(folder_.get(), temporaryName_.c_str(), folder_.get(), name_.c_str()) == 0) {
        noteNamed(fileInHand);
        temporaryName_.clear();
        temporaryEntry_.release();
        holdTimes(fileInHand);
        // Looked at once in place: naming a file changes its times.
        committedIdentity_ = identityOfOpenFile(fileInHand);
        return true;
    }
    if (!lacksPermission(errno))
        throw EFCreateError(path_);
    return false;
}

void PendingFile::writeOverEarlierFile(int waitingBytes)
{
    FileDescriptor target = openEarlierFileToWriteOver(folder_.get(), name_);
    if (!target.valid())
        throw EFCreateError(path_);
    if (timesKept_) {
        // Times given explicitly need the file's owner: another user's file is refused before a
        // byte of it changes, by giving it the times it has.
        struct stat earlier {};
        if (::fstat(target.get(), &earlier) != 0)
            throw EFCreateError(path_);
        const timespec itsOwn[2] = {earlier.st_atim, earlier.st_mtim};
        if (::futimens(target.get(), itsOwn) != 0)
            throw ETimesError(path_, std::system_category().message(errno));
    }
    writeOver(target.get(), waitingBytes, nullptr);
    if (timesKept_ && ::futimens(target.get(), times_) != 0)
        throw ETimesError(path_, std::system_category().message(errno));
    const auto identity = identityOfOpenFile(target.get());
    if (!target.close())
        throw EWriteError();
    committedIdentity_ = identity;
}

void forceNamedTemporaryFiles(bool forced) noexcept
{
    namedBesideOnly.store(forced);
}

void PendingFile::discard() noexcept
{
    file_.close();
    if (!temporaryName_.empty()) {
        ::unlinkat(folder_.get(), temporaryName_.c_str(), 0);
        temporaryName_.clear();
    }
    temporaryEntry_.release();
}

} // namespace tamblewick
