#include "platform/pending_file.h"

#include "errors/errors.h"
#include "platform/leftover_temporaries.h"
#include "platform/safe_replace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tamblewick {

namespace {

constexpr int kNameAttempts = 100;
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

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A hidden name beside the final one: ".NAME.XXXXXX".
std::string temporaryStem(const std::string& finalPath)
{
    const std::size_t slash = finalPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    return folder + "." + name.substr(0, kMaxNameInTemporary) + ".";
}

bool lacksPermission(int error)
{
    return error == EACCES || error == EPERM;
}

// A file with no name in `folder`; invalid (errno set) where the file system has none such.
FileDescriptor openUnnamed(const std::string& folder)
{
#ifdef O_TMPFILE
    return FileDescriptor(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kNewFileMode));
#else
    errno = EOPNOTSUPP;
    return FileDescriptor();
#endif
}

// A file with no name beside `finalPath`, unless tests want the named one.
FileDescriptor openUnnamedBeside(const std::string& finalPath)
{
    if (namedBesideOnly.load()) {
        errno = EOPNOTSUPP;
        return FileDescriptor();
    }
    return openUnnamed(folderOf(finalPath));
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` still names the open `file`: another run may have taken it for a leftover
// between its making and its lock.
bool stillNamed(int file, const std::string& name)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(file, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 && sameFile(opened, named);
}

// A new hidden file beside `finalPath`, locked and entered for removal on a signal; its name goes
// to `name`, its entry to `entry`. Invalid (errno set) on failure.
FileDescriptor openNamed(const std::string& finalPath, std::string& name, TemporaryFileName& entry)
{
    const std::string stem = temporaryStem(finalPath);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = stem + randomSuffix();
        FileDescriptor file;
        TemporaryFileName made = TemporaryFileName::enter(candidate, [&] {
            file = FileDescriptor(
                ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, kNewFileMode));
            return file.valid();
        });
        if (!made) {
            if (errno != EEXIST)
                return FileDescriptor();
            continue;
        }
        if (lockTemporaryFileInHand(file.get()) && stillNamed(file.get(), candidate)) {
            name = std::move(candidate);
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
    file = openUnnamed(temporaryFolder != nullptr && *temporaryFolder != '\0' ? temporaryFolder : "/tmp");
    if (file.valid())
        return file;
    return openUnnamed("/tmp");
}

// Gives the unnamed file `file` the name `path`; false (errno set) when it cannot be done,
// EEXIST when something has that name.
bool linkUnnamed(int file, const std::string& path)
{
    if (::linkat(file, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    // Without the right to link by descriptor, the same file through its /proc entry.
    const std::string self = std::string("/proc/self/fd/") + std::to_string(file);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Gives the unnamed `file` a hidden name beside `finalPath`, entered for removal on a signal and
// locked before it shows; the name goes to `name`, the entry to `entry`. Raises EFCreateError
// when no name can be given.
void nameUnnamed(int file, const std::string& finalPath, std::string& name, TemporaryFileName& entry)
{
    lockTemporaryFileInHand(file);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = temporaryStem(finalPath) + randomSuffix();
        TemporaryFileName made = TemporaryFileName::enter(candidate, [&] { return linkUnnamed(file, candidate); });
        if (made) {
            name = std::move(candidate);
            entry = std::move(made);
            return;
        }
        if (errno != EEXIST)
            break;
    }
    throw EFCreateError(finalPath);
}

// Copies all bytes of `from` (from its start) to `to`; false when a read or a write fails.
bool copyFile(int from, int to)
{
    std::vector<std::uint8_t> chunk(1 << 16);
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(from, chunk.data(), chunk.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!writeAll(to, std::span(chunk.data(), static_cast<std::size_t>(got))))
            return false;
        offset += got;
    }
}

} // namespace

PendingFile::PendingFile(std::string path) : path_(std::move(path))
{
    const NewFilePlace place = placeForNewFile(path_);
    if (place == NewFilePlace::beside) {
        removeLeftoverTemporaryFiles(path_);
        file_ = openUnnamedBeside(path_);
        if (file_.valid())
            return;
        waiting_ = Waiting::namedBeside;
        file_ = openNamed(path_, temporaryPath_, temporaryEntry_);
        if (file_.valid())
            return;
        // The folder refused after all (an access rule the permission bits do not show).
        if (!lacksPermission(errno) || ::access(path_.c_str(), W_OK) != 0)
            throw EFCreateError(path_);
    }
    waiting_ = Waiting::outsideTheFolder;
    file_ = openOutsideTheFolder();
    if (!file_.valid())
        throw EFCreateError(path_);
}

PendingFile::~PendingFile()
{
    discard();
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)), waiting_(other.waiting_), file_(std::move(other.file_)),
      temporaryPath_(std::exchange(other.temporaryPath_, std::string())),
      temporaryEntry_(std::move(other.temporaryEntry_)), committedIdentity_(other.committedIdentity_),
      times_{other.times_[0], other.times_[1]}, timesKept_(other.timesKept_)
{
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept
{
    if (this != &other) {
        discard();
        path_ = std::move(other.path_);
        waiting_ = other.waiting_;
        file_ = std::move(other.file_);
        temporaryPath_ = std::exchange(other.temporaryPath_, std::string());
        temporaryEntry_ = std::move(other.temporaryEntry_);
        committedIdentity_ = other.committedIdentity_;
        times_[0] = other.times_[0];
        times_[1] = other.times_[1];
        timesKept_ = other.timesKept_;
    }
    return *this;
}

void PendingFile::write(std::span<const std::uint8_t> bytes)
{
    if (!file_.valid() || !writeAll(file_.get(), bytes))
        throw EWriteError();
}

void PendingFile::commit()
{
    if (!file_.valid()) {
        discard();
        throw EWriteError();
    }
    try {
        switch (waiting_) {
        case Waiting::unnamedBeside:
            commitUnnamed();
            break;
        case Waiting::namedBeside:
            commitNamed();
            break;
        case Waiting::outsideTheFolder:
            writeOverEarlierFile(file_.get());
            break;
        }
    } catch (...) {
        discard();
        throw;
    }
    discard();
}

void PendingFile::applyTimes(int file) const noexcept
{
    if (timesKept_)
        ::futimens(file, times_);
}

void PendingFile::commitUnnamed()
{
    applyTimes(file_.get());
    // Looked at once in place: naming a file changes its times.
    if (linkUnnamed(file_.get(), path_)) {
        committedIdentity_ = identityOfOpenFile(file_.get());
        if (!file_.close())
            throw EWriteError();
        return;
    }
    if (errno != EEXIST) {
        // No way to name it here: the bytes go to a named file instead.
        FileDescriptor named = openNamed(path_, temporaryPath_, temporaryEntry_);
        if (!named.valid())
            throw EFCreateError(path_);
        if (!copyFile(file_.get(), named.get()))
            throw EWriteError();
        file_ = std::move(named);
        commitNamed();
        return;
    }
    // An earlier file: a hidden name first, then renamed over it in one step.
    nameUnnamed(file_.get(), path_, temporaryPath_, temporaryEntry_);
    if (::rename(temporaryPath_.c_str(), path_.c_str()) == 0) {
        committedIdentity_ = identityOfOpenFile(file_.get());
        temporaryPath_.clear();
        temporaryEntry_.release();
        if (!file_.close())
            throw EWriteError();
        return;
    }
    if (!lacksPermission(errno))
        throw EFCreateError(path_);
    // A sticky folder holding another user's file: written over instead.
    writeOverEarlierFile(file_.get());
}

void PendingFile::commitNamed()
{
    applyTimes(file_.get());
    // The lock stays until the name is gone, or another run could take the file for a leftover.
    const FileDescriptor keepsTheLock(::dup(file_.get()));
    if (!file_.close())
        throw EWriteError();
    if (::rename(temporaryPath_.c_str(), path_.c_str()) == 0) {
        committedIdentity_ = identityOfOpenFile(keepsTheLock.get());
        temporaryPath_.clear();
        temporaryEntry_.release();
        return;
    }
    if (!lacksPermission(errno))
        throw EFCreateError(path_);
    const FileDescriptor waitingBytes(::open(temporaryPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!waitingBytes.valid())
        throw EFCreateError(path_);
    writeOverEarlierFile(waitingBytes.get());
}

void PendingFile::writeOverEarlierFile(int waitingBytes)
{
    // Never through a link: whatever it points to is not the earlier file of this folder.
    FileDescriptor target(::open(path_.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!target.valid())
        throw EFCreateError(path_);
    if (!copyFile(waitingBytes, target.get()))
        throw EWriteError();
    applyTimes(target.get());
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
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
    temporaryEntry_.release();
}

} // namespace tamblewick
