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
#include <type_traits>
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

// Whether the run's listing of `folder`, writable when opened, showed nothing named `name`.
bool nameFreeWhenListed(const OpenedFolder& folder, const std::string& name)
{
    return folder.ofARun && folder.writable && folder.status
        && absentWhenListed(folder.descriptor.get(), folder.status->st_dev, folder.status->st_ino, name);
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

PendingFile::Target::Target(std::string pathGiven, std::shared_ptr<const OpenedFolder> folderOpen,
                            std::string nameGiven)
    : path(std::move(pathGiven)), name(std::move(nameGiven)), folderText(path.substr(0, path.size() - name.size())),
      folder(std::move(folderOpen))
{
}

void PendingFile::Target::applyTimes(int file)
{
    if (!timesKept)
        return;
    struct stat shown {};
    if (::futimens(file, times) != 0 || ::fstat(file, &shown) != 0)
        throw ETimesError(path, std::system_category().message(errno));
    timesSet[0] = shown.st_atim;
    timesSet[1] = shown.st_mtim;
}

void PendingFile::Target::holdTimes(int file) const
{
    if (!timesKept)
        return;
    struct stat shown {};
    if (::fstat(file, &shown) != 0)
        throw ETimesError(path, std::system_category().message(errno));
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    if (same(shown.st_atim, timesSet[0]) && same(shown.st_mtim, timesSet[1]))
        return;
    if (::futimens(file, times) != 0)
        throw ETimesError(path, std::system_category().message(errno));
}

void PendingFile::Target::named(int file)
{
    if (const auto& status = folder->status)
        noteFolderChanged(folderDescriptor(), status->st_dev, status->st_ino, file);
    else
        noteFolderChanged(folderDescriptor(), file);
    holdTimes(file);
    committedIdentity = identityOfOpenFile(file);
}

void PendingFile::Target::writeOverEarlierFile(int waitingBytes)
{
    FileDescriptor target = openEarlierFileToWriteOver(folderDescriptor(), name);
    if (!target.valid())
        throw EFCreateError(path);
    if (timesKept) {
        // Times given explicitly need the file's owner: another user's file is refused before a
        // byte of it changes, by giving it the times it has.
        struct stat earlier {};
        if (::fstat(target.get(), &earlier) != 0)
            throw EFCreateError(path);
        const timespec itsOwn[2] = {earlier.st_atim, earlier.st_mtim};
        if (::futimens(target.get(), itsOwn) != 0)
            throw ETimesError(path, std::system_category().message(errno));
    }
    writeOver(target.get(), waitingBytes, nullptr);
    if (timesKept && ::futimens(target.get(), times) != 0)
        throw ETimesError(path, std::system_category().message(errno));
    const auto identity = identityOfOpenFile(target.get());
    if (!target.close())
        throw EWriteError();
    committedIdentity = identity;
}

PendingFile::HiddenName::HiddenName(int folder, std::string name, TemporaryFileName entry) noexcept
    : folder_(folder), name_(std::move(name)), entry_(std::move(entry))
{
}

PendingFile::HiddenName::HiddenName(HiddenName&& other) noexcept
    : folder_(other.folder_), name_(std::exchange(other.name_, std::string())), entry_(std::move(other.entry_))
{
}

PendingFile::HiddenName& PendingFile::HiddenName::operator=(HiddenName&& other) noexcept
{
    if (this != &other) {
        remove();
        folder_ = other.folder_;
        name_ = std::exchange(other.name_, std::string());
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void PendingFile::HiddenName::forget() noexcept
{
    name_.clear();
    entry_.release();
}

void PendingFile::HiddenName::remove() noexcept
{
    if (!name_.empty()) {
        ::unlinkat(folder_, name_.c_str(), 0);
        name_.clear();
    }
    entry_.release();
}

// A new hidden file beside the output, locked and entered for removal on a signal, holding the
// attributes of an earlier file there.
PendingFile::NamedBeside PendingFile::NamedBeside::open(const Target& target)
{
    const int folder = target.folderDescriptor();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = temporaryNameFor(target.name, randomSuffix());
        FileDescriptor file;
        TemporaryFileName made = TemporaryFileName::enter(removalPath(folder, target.folderText, candidate), [&] {
            file =
                FileDescriptor(::openat(folder, candidate.c_str(),
                                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, kNewFileMode));
            return file.valid();
        });
        if (!made) {
            if (errno != EEXIST)
                return {};
            continue;
        }
        if (lockTemporaryFileInHand(file.get()) && stillNamed(folder, file.get(), candidate)) {
            keepAttributesOfEarlierFile(folder, target.name.c_str(), file.get());
            return {HiddenName(folder, std::move(candidate), std::move(made)), std::move(file)};
        }
        // Being removed by another run as a leftover: that run removes the name too.
    }
    errno = EEXIST;
    return {};
}

void PendingFile::UnnamedBeside::place(Target& target)
{
    target.applyTimes(file.get());
    if (linkUnnamed(file.get(), target.folderDescriptor(), target.name)) {
        target.named(file.get());
        if (!file.close())
            throw EWriteError();
        return;
    }
    if (errno != EEXIST) {
        // No way to name it here: the bytes go to a named file instead.
        NamedBeside named = NamedBeside::open(target);
        if (!named.file.valid())
            throw EFCreateError(target.path);
        if (!copyWholeFile(file.get(), named.file.get())
            || (kSyncsToDisk && ::fdatasync(named.file.get()) != 0 && errno != EINVAL))
            throw EWriteError();
        file.close();
        named.place(target);
        return;
    }
    if (target.nameWasFree) {
        // A file took the name after it was looked at: it is looked at now, as it would have
        // been then, before anything replaces it.
        if (placeForNewFile(target.folderDescriptor(), target.name, target.path) == NewFilePlace::OverEarlierFile) {
            target.writeOverEarlierFile(file.get());
            return;
        }
        keepAttributesOfEarlierFile(target.folderDescriptor(), target.name.c_str(), file.get());
    }
    // An earlier file: a hidden name first, locked before it shows, then renamed over it in one step.
    lockTemporaryFileInHand(file.get());
    NamedBeside named;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = temporaryNameFor(target.name, randomSuffix());
        TemporaryFileName made =
            TemporaryFileName::enter(removalPath(target.folderDescriptor(), target.folderText, candidate),
                                     [&] { return linkUnnamed(file.get(), target.folderDescriptor(), candidate); });
        if (made) {
            named.hidden = HiddenName(target.folderDescriptor(), std::move(candidate), std::move(made));
            break;
        }
        if (errno != EEXIST)
            break;
    }
    if (named.hidden.text().empty())
        throw EFCreateError(target.path);
    named.file = std::move(file);
    named.rename(target);
}

void PendingFile::NamedBeside::place(Target& target)
{
    target.applyTimes(file.get());
    rename(target);
}

void PendingFile::NamedBeside::rename(Target& target)
{
    // The lock stays until the name is gone, or another run could take the file for a leftover.
    const FileDescriptor keepsTheLock(::dup(file.get()));
    if (!file.close())
        throw EWriteError();
    const int folder = target.folderDescriptor();
    if (::renameat(folder, hidden.text().c_str(), folder, target.name.c_str()) == 0) {
        hidden.forget();
        target.named(keepsTheLock.get());
        return;
    }
    // A sticky folder holding another user's file lets this user make files but not replace it:
    // written over instead.
    if (!lacksPermission(errno))
        throw EFCreateError(target.path);
    target.writeOverEarlierFile(keepsTheLock.get());
}

void PendingFile::OutsideTheFolder::place(Target& target)
{
    target.writeOverEarlierFile(file.get());
}

PendingFile::PendingFile(std::string path)
    : PendingFile(
        path, lookAtOpenedFolder(FileDescriptor(::open(folderOfPath(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))),
        std::string(nameOfPath(path)))
{
}

PendingFile::PendingFile(const OutputFolder& folder, const std::string& name)
    : PendingFile(folder.path() + "/" + name, lookAtOpenedFolder(openOutputFolder(folder)), name)
{
}

PendingFile::PendingFile(const OutputFolder& folder, const std::string& name, LastOpenedFolder& opened)
    : PendingFile(folder.path() + "/" + name, opened.open(folder), name)
{
}

PendingFile::PendingFile(std::string path, std::shared_ptr<const OpenedFolder> folder, std::string name)
    : target_(std::move(path), std::move(folder), std::move(name))
{
    if (!target_.folder->descriptor.valid())
        throw EFCreateError(target_.path);
    waiting_ = whereToWait(target_);
}

PendingFile::~PendingFile()
{
    waiting_.emplace<Placed>();
}

PendingFile::Waiting PendingFile::whereToWait(Target& target)
{
    const int folder = target.folderDescriptor();
    // A name the run's listing showed free in a writable folder needs no look-up of its own (the
    // look-ups of a run's files would each hold up the naming of the file before), where the
    // file waits unnamed: naming it tells of a file that took the name since.
    const bool listedFree = nameFreeWhenListed(*target.folder, target.name);
    UnnamedBeside unnamed{listedFree ? openUnnamedBeside(folder) : FileDescriptor()};
    if (unnamed.file.valid()) {
        target.nameWasFree = true;
        return unnamed;
    }
    bool entryFound = true;
    const NewFilePlace place = placeForNewFile(folder, target.name, target.path, &entryFound, target.folder->writable);
    target.nameWasFree = !entryFound;
    if (place == NewFilePlace::Beside) {
        // Where the listing showed the name free, the unnamed file was tried already.
        if (!listedFree)
            unnamed.file = openUnnamedBeside(folder);
        if (unnamed.file.valid()) {
            // A name that was free just now has no earlier file to look at.
            if (!target.nameWasFree)
                keepAttributesOfEarlierFile(folder, target.name.c_str(), unnamed.file.get());
            return unnamed;
        }
        NamedBeside named = NamedBeside::open(target);
        if (named.file.valid())
            return named;
        // The folder refused after all (an access rule the permission bits do not show).
        if (!lacksPermission(errno) || ::faccessat(folder, target.name.c_str(), W_OK, 0) != 0)
            throw EFCreateError(target.path);
    }
    OutsideTheFolder outside{openOutsideTheFolder()};
    if (!outside.file.valid())
        throw EFCreateError(target.path);
    return outside;
}

PendingFile::WaitingFile PendingFile::waitingFile() const noexcept
{
    return std::visit(
        [](const auto& bytes) -> WaitingFile {
            using Place = std::decay_t<decltype(bytes)>;
            if constexpr (std::is_same_v<Place, Placed>)
                return {};
            else
                return {bytes.file.get(), Place::kSyncedThere};
        },
        waiting_);
}

void PendingFile::write(std::span<const std::uint8_t> bytes)
{
    const WaitingFile file = waitingFile();
    if (file.descriptor < 0 || !writeAll(file.descriptor, bytes))
        throw EWriteError();
    written_ += bytes.size();
    if (!file.syncedThere || !waitsForDisk())
        return;
    const std::uint64_t wholePages = written_ / kPage * kPage;
    if (wholePages - writtenBack_ >= kWriteBackStep) {
        // Only a hint to start: the wait is in finishWriting().
        ::sync_file_range(file.descriptor, static_cast<off_t>(writtenBack_),
                          static_cast<off_t>(wholePages - writtenBack_), SYNC_FILE_RANGE_WRITE);
        writtenBack_ = wholePages;
    }
}

void PendingFile::finishWriting()
{
    finish(waitingFile());
}

void PendingFile::finish(WaitingFile file)
{
    if (finished_)
        return;
    if (file.descriptor < 0)
        throw EWriteError();
    finished_ = true;
    if (!file.syncedThere || !waitsForDisk())
        return;
    // The rest of the write-back starts here too: nothing is left to do before waiting for it.
    writtenBack_ = written_;
    if (::fdatasync(file.descriptor) != 0 && errno != EINVAL) {
        finished_ = false;
        throw EWriteError();
    }
}

bool PendingFile::waitsForDisk() const noexcept
{
    return kSyncsToDisk && !target_.folder->inMemoryOnly;
}

void PendingFile::place()
{
    const WaitingFile file = waitingFile();
    // Whatever happens here, the object is done: what is not placed goes with `waiting`.
    Waiting waiting = std::exchange(waiting_, Placed{});
    if (file.descriptor < 0)
        throw EWriteError();
    finish(file);
    std::visit(
        [this](auto& bytes) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(bytes)>, Placed>)
                bytes.place(target_);
        },
        waiting);
}

void PendingFile::removeLeftovers() noexcept
{
    try {
        const int folder = target_.folderDescriptor();
        if (const auto& status = target_.folder->status)
            removeLeftoverTemporaryFiles(folder, status->st_dev, status->st_ino, target_.name);
        else
            removeLeftoverTemporaryFiles(folder, target_.name);
    } catch (...) {
        // The file is in place; what a killed run left waits for another run.
    }
    syncFoldersBeyondBound();
}

void forceNamedTemporaryFiles(bool forced) noexcept
{
    namedBesideOnly.store(forced);
}

} // namespace tamblewick
