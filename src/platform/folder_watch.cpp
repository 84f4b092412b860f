/*
 * Watches a folder, and the folders below it when asked to, and hands on the names of files once
 * they seem to be written in full. Inotify events (readEvents) and timed looks at the folders that
 * cannot rely on them (lookAt) both lead to consider(), which finishes a file at once, tries it
 * again shortly, or lets it settle until its stamp holds still. nextFinished() is the loop that
 * drives all of this, while finishedFiles() deals once with what was there at the start. Names are
 * kept relative to the root, which is itself the empty name. The members are guarded by no lock,
 * so one thread at a time may use a watch.
 */
#include "platform/folder_watch.h"

#include "platform/directory_search.h"
#include "platform/mount_table.h"
#include "platform/path_parts.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamblewick {

namespace {

using Clock = std::chrono::steady_clock;

// The root is the empty name, so a file in it gets no leading slash: "" and "a.txt" give "a.txt",
// "sub" and "a.txt" give "sub/a.txt". Every map keyed by name depends on this one spelling.
std::string joined(const std::string& folder, std::string_view name)
{
    return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
}

// Two missing stamps count as equal and one missing stamp as a change. With both present, the
// identity and the stamp must agree, so a file replaced by another under the same name is seen as
// changed.
bool sameFile(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b && sameStamp(*a, *b);
}

// "2 s", "0.25 s".
std::string secondsText(std::chrono::milliseconds time)
{
    char text[32];
    const long long ms = time.count();
    if (ms % 1000 == 0)
        std::snprintf(text, sizeof text, "%lld s", ms / 1000);
    else
        std::snprintf(text, sizeof text, "%g s", static_cast<double>(ms) / 1000.0);
    return text;
}

// Owns one descriptor for the length of a scope, so that the many early returns below cannot leak
// it. A negative value from a failed open may be held and is not closed.
class Descriptor {
public:
    explicit Descriptor(int descriptor) noexcept : descriptor_(descriptor) {}
    ~Descriptor()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const noexcept { return descriptor_; }

private:
    int descriptor_;
};

// The kernel sends SIGIO to a lease holder when another process opens the file in conflict with
// the lease, and the default action of SIGIO ends the process. It is therefore ignored before the
// first lease is asked for, but only where the default still stands, so that a handler installed
// by the program is kept.
void ignoreLeaseBreaks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGIO, &ignore, nullptr);
        }
    });
}

// The kernel reports a close before it lets go of the writer's hold on the file, so a lease
// asked for at once may still be refused: asked again after 5, 10, 20... ms. A writer that still
// has the file open after that is reported by its own close.
constexpr std::chrono::milliseconds kFirstLeaseRetry{5};
// The waits run 5, 10, 20, 40, 80, 160, 320 and 640 ms, eight tries over about 1.3 s. The next
// doubling, 1280, is above this limit and makes lookAgain() drop the name.
constexpr std::chrono::milliseconds kLastLeaseRetry{640};

// A file counts as possibly complete when a descriptor open for writing is closed or when it is
// renamed into place. These are the only events that lead a file to consider().
constexpr std::uint32_t fileEvents = IN_CLOSE_WRITE | IN_MOVED_TO;
constexpr std::uint32_t selfEvents = IN_DELETE_SELF | IN_MOVE_SELF;
// Asked for only in a recursive watch, where folders that come and go must be followed.
constexpr std::uint32_t folderEvents = IN_CREATE | IN_MOVED_FROM | IN_DELETE;

} // namespace

// True for mounts whose files other machines can change without this kernel noticing, so that
// inotify would stay silent. For FUSE the type says nothing about what lies behind it, so the
// subtype decides, and a subtype not in the list counts as local.
bool writtenFromElsewhere(const MountEntry& mount)
{
    static constexpr std::array<std::string_view, 14> types = {"nfs",  "nfs4",  "cifs", "smb3",      "smbfs",
                                                               "ceph", "9p",    "afs",  "glusterfs", "lustre",
                                                               "gfs2", "ocfs2", "coda", "ncpfs"};
    static constexpr std::array<std::string_view, 11> fuseSubtypes = {"sshfs",     "rclone",    "s3fs",   "gcsfuse",
                                                                      "glusterfs", "davfs",     "davfs2", "cephfs",
                                                                      "smbnetfs",  "curlftpfs", "juicefs"};
    if (mount.type == "fuse" || mount.type == "fuseblk")
        return std::find(fuseSubtypes.begin(), fuseSubtypes.end(), mount.subtype) != fuseSubtypes.end();
    return std::find(types.begin(), types.end(), mount.type) != types.end();
}

// Asks the kernel for a read lease on the file as a test for writers. The open neither follows a
// link in the last part of the name nor blocks on a FIFO, and what is not a regular file comes
// back as Unknown.
WriterCheck writerCheck(int folder, const std::string& name)
{
    ignoreLeaseBreaks();
    const Descriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        return WriterCheck::Unknown;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return WriterCheck::Unknown;
    // Granted only while no descriptor of the file is open for writing, anywhere; let go at once,
    // so that a writer that opens it meanwhile waits no longer than that.
    if (::fcntl(file.get(), F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(file.get(), F_SETLEASE, F_UNLCK);
        return WriterCheck::NoWriter;
    }
    // EAGAIN means that the file is open in a way that conflicts with the lease. Other errors,
    // such as a file of another user or a file system without leases, say nothing about writers,
    // so the caller has to fall back on waiting for stillness.
    return errno == EAGAIN ? WriterCheck::Writing : WriterCheck::Unknown;
}

// Sets up the descriptors, then walks the tree once, which places the watches and fills initial_
// for finishedFiles(). Only a root that cannot be opened is fatal here; without inotify every
// folder is polled instead.
FolderWatch::FolderWatch(std::string root, Settings settings, Notice notice)
    : root_(std::move(root)), settings_(std::move(settings)), notice_(std::move(notice)),
      nextLook_(Clock::now() + settings_.settleTime)
{
    rootDescriptor_ = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootDescriptor_ < 0)
        throw EFolderGone("Cannot open the folder " + root_ + ": " + std::strerror(errno));
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) {
        // Saved first, because building the message may change errno.
        const int error = errno;
        notice_("the kernel gives no more inotify instances (" + std::string(std::strerror(error))
                + "; the limit is fs.inotify.max_user_instances, raised as root with sysctl): every folder of " + root_
                + " is looked at every " + secondsText(settings_.settleTime)
                + " instead, and a file taken once it has held still for as long");
    }
    // The folder's own removal is reported only once nothing holds it, and the run holds it as
    // its current directory: its parent tells instead.
    const std::size_t slash = root_.find_last_of('/');
    // For "/data/in" the parent watched is "/data" and the name looked for "in"; for "/in" the
    // parent is "/". A root without a slash, or one ending in a slash, gets no parent watch.
    if (inotify_ >= 0 && slash != std::string::npos && slash + 1 < root_.size()) {
        rootName_ = root_.substr(slash + 1);
        parentWatch_ = ::inotify_add_watch(inotify_, slash == 0 ? "/" : root_.substr(0, slash).c_str(),
                                           IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR);
    }
    addTree("", &initial_);
}

FolderWatch::~FolderWatch()
{
    if (inotify_ >= 0)
        ::close(inotify_);
    if (rootDescriptor_ >= 0)
        ::close(rootDescriptor_);
}

std::string FolderWatch::shown(const std::string& folder) const
{
    return folder.empty() ? root_ : root_ + "/" + folder;
}

// Looks the mount up once for each device and remembers the answer, so the notice about a remote
// mount appears once and not for each of its folders. The device is what is compared, so a remote
// mount below a local root is found too.
bool FolderWatch::remoteFolder(int descriptor)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return false;
    if (const auto known = remoteDevices_.find(status.st_dev); known != remoteDevices_.end())
        return known->second;
    const auto mount = mountHolding(descriptor);
    const bool remote = mount && writtenFromElsewhere(*mount);
    remoteDevices_.emplace(status.st_dev, remote);
    if (remote)
        notice_(mount->mountPoint + " is a " + (mount->subtype.empty() ? mount->type : "fuse." + mount->subtype)
                + " mount, where the writes of other machines are not reported: its folders are looked at every "
                + secondsText(settings_.settleTime) + ", and a file taken once it has held still for as long");
    return remote;
}

// Tries to place an inotify watch and says how the folder has to be followed: by events, by
// polling, or not at all because it is already watched under another path.
FolderWatch::Watching FolderWatch::watchFolder(const std::string& folder, int descriptor)
{
    // Once the watch limit has been met no further watch is tried, which also keeps its notice
    // from being repeated for every later folder.
    if (remoteFolder(descriptor) || inotify_ < 0 || limitReached_)
        return Watching::Polled;
    // IN_EXCL_UNLINK stops events for files that were deleted but are still held open; their names
    // no longer lead to them. IN_DONT_FOLLOW and IN_ONLYDIR refuse a link or a file that took the
    // folder's place.
    std::uint32_t mask = fileEvents | selfEvents | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
    if (settings_.recursive)
        mask |= folderEvents;
    const int watch = ::inotify_add_watch(inotify_, shown(folder).c_str(), mask);
    if (watch < 0) {
        const int error = errno;
        if (error == ENOSPC || error == ENOMEM) {
            limitReached_ = true;
            notice_("the kernel's limit of inotify watches (fs.inotify.max_user_watches) is reached at " + shown(folder)
                    + " after " + std::to_string(folderOfWatch_.size())
                    + " folders; raise it as root, as in 'sysctl fs.inotify.max_user_watches=524288' (kept over a "
                      "restart by a file in /etc/sysctl.d/). Until the watch starts again, that folder and every "
                      "one not watched yet are looked at every "
                    + secondsText(settings_.settleTime)
                    + ", and a file there taken once it has held still for as long");
        } else {
            notice_("cannot watch " + shown(folder) + " (" + std::strerror(error) + "): it is looked at every "
                    + secondsText(settings_.settleTime) + " instead");
        }
        return Watching::Polled;
    }
    // The kernel gives a folder met twice (through a bind mount) the watch it already has.
    if (const auto known = folderOfWatch_.find(watch); known != folderOfWatch_.end())
        return known->second == folder ? Watching::Watched : Watching::Loop;
    // The two maps mirror each other, and forgetTree() and the IN_IGNORED case in readEvents()
    // must take entries out of both.
    folderOfWatch_.emplace(watch, folder);
    watchOfFolder_[folder] = watch;
    return Watching::Watched;
}

// Starts following a folder and everything below it. With `listed` the matching entries are only
// collected, as at the start; without it each matching file goes to consider() at once. The
// descriptor stays open during the recursion, one for each level of depth.
void FolderWatch::addTree(const std::string& folder, std::vector<std::string>* listed)
{
    const Descriptor descriptor(::openat(rootDescriptor_, folder.empty() ? "." : folder.c_str(),
                                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (descriptor.get() < 0) {
        // These three errors mean that the folder vanished, or that something else took its place,
        // between being seen and being opened. That is ordinary in a live tree and gets no notice.
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
            notice_("cannot list " + shown(folder) + ": " + std::strerror(errno));
        return;
    }
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0)
        return;
    // Compared by device and inode, so the folder is left out under whatever path it is reached.
    // The root is exempt.
    if (!folder.empty() && settings_.leaveOut && settings_.leaveOut->device == status.st_dev
        && settings_.leaveOut->inode == status.st_ino)
        return;
    const std::pair<dev_t, ino_t> identity{status.st_dev, status.st_ino};
    if (watchOfFolder_.contains(folder) || polled_.contains(folder))
        return;
    switch (watchFolder(folder, descriptor.get())) {
    case Watching::Loop: return;
    case Watching::Watched: break;
    case Watching::Polled:
        // Polled folders have no watch number to reveal a folder met twice, so device and inode do
        // that here. Without it a bind mount of a parent inside its own tree would be descended
        // without end.
        if (polledIdentities_.contains(identity))
            return;
        polled_.insert(folder);
        polledIdentities_.emplace(identity, folder);
        break;
    }
    // The scan must come after the watch is placed. A file that arrives in between is then seen by
    // the scan, by an event or by both, and a double sighting is dropped through finishedSet_ and
    // handed_; in the other order it could be missed.
    std::vector<std::string> subfolders;
    scanFolder(folder, descriptor.get(), listed, subfolders);
    for (const std::string& subfolder : subfolders)
        if (!watchOfFolder_.contains(subfolder) && !polled_.contains(subfolder))
            addTree(subfolder, listed);
}

void FolderWatch::scanFolder(const std::string& folder, int descriptor, std::vector<std::string>* listed,
                             std::vector<std::string>& subfolders)
{
    // closedir() closes the descriptor it was given, so the stream gets a duplicate and the
    // caller's stays usable. Both share one read position, which is why the stream is rewound
    // before reading.
    const int copy = ::dup(descriptor);
    if (copy < 0)
        return;
    DIR* directory = ::fdopendir(copy);
    if (directory == nullptr) {
        ::close(copy);
        return;
    }
    ::rewinddir(directory);
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        unsigned char type = entry->d_type;
        // Some file systems do not fill in the type. Whatever is neither a folder nor a regular
        // file is marked DT_LNK, which the code below treats as "not a file to consider".
        if (type == DT_UNKNOWN) {
            struct stat status {};
            if (::fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_LNK;
        }
        const std::string path = joined(folder, name);
        if (type == DT_DIR && settings_.recursive) {
            // Collected rather than entered, so that the directory stream is closed before the
            // caller goes deeper. The pattern applies to file names and does not hold back the
            // descent.
            subfolders.push_back(path);
            continue;
        }
        if (!matchesWildcard(settings_.pattern, name))
            continue;
        if (listed != nullptr)
            listed->push_back(path); // as the run lists it, whatever the entry is
        else if (type == DT_REG)
            consider(path);
    }
    ::closedir(directory);
}

// Drops the watches, polling and settling of a folder and all below it. handed_ is kept, so a
// folder moved out and back does not bring its unchanged files again; a pending retry ends by
// itself when its file has no stamp.
void FolderWatch::forgetTree(const std::string& folder)
{
    // The slash test keeps siblings apart: for "a", the paths "a" and "a/b" are inside but "ab" is
    // not.
    const auto inside = [&folder](const std::string& path) {
        return path == folder
            || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0
                && path[folder.size()] == '/');
    };
    for (auto at = watchOfFolder_.begin(); at != watchOfFolder_.end();) {
        if (inside(at->first)) {
            ::inotify_rm_watch(inotify_, at->second);
            // Events already queued for this watch, and the IN_IGNORED that follows its removal,
            // then find no folder in readEvents() and are skipped.
            folderOfWatch_.erase(at->second);
            at = watchOfFolder_.erase(at);
        } else {
            ++at;
        }
    }
    for (auto at = polled_.begin(); at != polled_.end();)
        at = inside(*at) ? polled_.erase(at) : std::next(at);
    for (auto at = polledIdentities_.begin(); at != polledIdentities_.end();)
        at = inside(at->second) ? polledIdentities_.erase(at) : std::next(at);
    for (auto at = settling_.begin(); at != settling_.end();)
        at = inside(at->first) ? settling_.erase(at) : std::next(at);
}

std::optional<FileIdentity> FolderWatch::stampOf(const std::string& name) const
{
    return identityOfFileEntry(root_ + "/" + name);
}

bool FolderWatch::inPolledFolder(const std::string& name) const
{
    return polled_.contains(std::string(subfoldersOfName(name)));
}

// Keeps a file from being handed on twice when nothing happened to it, for example when a rescan
// meets it again. A file without a stamp is never reported as unchanged.
bool FolderWatch::unchangedSinceHanded(const std::string& name, const std::optional<FileIdentity>& stamp) const
{
    const auto handed = handed_.find(name);
    return handed != handed_.end() && stamp && sameFile(handed->second, stamp);
}

// Decides what happens to a file that was just reported or found: nothing, finish(), lookAgain()
// or settle().
void FolderWatch::consider(const std::string& name)
{
    if (finishedSet_.contains(name))
        return;
    // Taken before the check for writers. If the file changes in between, handed_ holds the older
    // stamp, so a later look takes the file again rather than missing the change.
    const std::optional<FileIdentity> stamp = stampOf(name);
    if (!stamp) {
        settling_.erase(name);
        return;
    }
    if (unchangedSinceHanded(name, stamp))
        return;
    // A lease is no evidence in a polled folder, where the writer may be on another machine, so
    // only stillness counts there.
    if (inPolledFolder(name)) {
        settle(name, stamp);
        return;
    }
    switch (writerCheck(rootDescriptor_, name)) {
    case WriterCheck::NoWriter: finish(name, stamp); return;
    case WriterCheck::Writing: lookAgain(name, kFirstLeaseRetry); return;
    case WriterCheck::Unknown: settle(name, stamp); return;
    }
}

// Plans the next lease attempt, or gives up when the wait has outgrown the limit. A fresh event
// for the same name starts again from the shortest wait.
void FolderWatch::lookAgain(const std::string& name, std::chrono::milliseconds after)
{
    settling_.erase(name);
    if (after > kLastLeaseRetry)
        retries_.erase(name);
    else
        retries_[name] = Retry{Clock::now() + after, after};
}

void FolderWatch::checkRetries()
{
    const auto now = Clock::now();
    // The due names are copied out first, because finish() and lookAgain() change retries_ and
    // would upset a loop running over it.
    std::vector<std::pair<std::string, std::chrono::milliseconds>> due;
    for (const auto& [name, retry] : retries_)
        if (retry.due <= now)
            due.emplace_back(name, retry.after);
    for (const auto& [name, after] : due) {
        retries_.erase(name);
        const std::optional<FileIdentity> stamp = stampOf(name);
        if (!stamp || unchangedSinceHanded(name, stamp))
            continue;
        switch (writerCheck(rootDescriptor_, name)) {
        case WriterCheck::NoWriter: finish(name, stamp); break;
        // Twice the wait just served: after 5 ms comes 10, and after 640 the name is dropped.
        case WriterCheck::Writing: lookAgain(name, 2 * after); break;
        case WriterCheck::Unknown: settle(name, stamp); break;
        }
    }
}

void FolderWatch::settle(const std::string& name, const std::optional<FileIdentity>& stamp)
{
    const auto known = settling_.find(name);
    // The same stamp keeps the earlier stillSince. Otherwise each poll, coming once per settle
    // time, would restart the clock and the file might never be taken.
    if (known != settling_.end() && sameFile(known->second.stamp, stamp))
        return;
    settling_[name] = Settling{stamp, Clock::now()};
}

// The single way into finished_. The stamp goes into handed_ here, before the caller receives the
// name, and finishedSet_ keeps a name from standing in the queue twice.
void FolderWatch::finish(const std::string& name, const std::optional<FileIdentity>& stamp)
{
    settling_.erase(name);
    retries_.erase(name);
    handed_[name] = stamp;
    if (finishedSet_.insert(name).second)
        finished_.push_back(name);
}

// Returns the files present at the start that are ready now; those still being written or too
// fresh are put off and come out of nextFinished() later. initial_ is emptied, so a second call
// returns nothing.
std::vector<std::string> FolderWatch::finishedFiles()
{
    std::vector<std::string> files;
    const auto now = std::chrono::system_clock::now();
    // File stamps are in wall-clock time, so this uses the system clock where the rest uses the
    // steady one. The later of the two times counts, because a copying tool can set the
    // modification time back but not the change time. With a settle time of 2 s, a file last
    // touched 10 s ago passes and one touched 1 s ago does not.
    const auto stillLongEnough = [&](const FileIdentity& stamp) {
        const FileTime latest = std::max(stamp.modified, stamp.changed, [](const FileTime& a, const FileTime& b) {
            return a.seconds != b.seconds ? a.seconds < b.seconds : a.nanoseconds < b.nanoseconds;
        });
        const auto at = std::chrono::system_clock::from_time_t(latest.seconds)
            + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                            std::chrono::nanoseconds(latest.nanoseconds));
        return now - at >= settings_.settleTime;
    };
    for (const std::string& name : initial_) {
        const std::optional<FileIdentity> stamp = stampOf(name);
        if (!stamp) {
            files.push_back(name); // not a regular file: the run says what it is
            continue;
        }
        const WriterCheck writer = inPolledFolder(name) ? WriterCheck::Unknown : writerCheck(rootDescriptor_, name);
        if (writer == WriterCheck::Writing) {
            lookAgain(name, kFirstLeaseRetry);
            continue;
        }
        // A granted lease is enough whatever the file's age; the age decides only where the lease
        // told nothing.
        if (writer == WriterCheck::Unknown && !stillLongEnough(*stamp)) {
            settle(name, stamp);
            continue;
        }
        handed_[name] = stamp;
        files.push_back(name);
    }
    initial_.clear();
    return files;
}

// Empties the inotify queue. The descriptor does not block, so the read fails once nothing is
// left, and that ends the loop.
void FolderWatch::readEvents()
{
    alignas(inotify_event) char buffer[64 * 1024];
    bool overflowed = false;
    for (;;) {
        const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (const char* at = buffer; at < buffer + length;) {
            // Events vary in length: a header of 16 bytes, then `len` bytes of padded name. For
            // "a.txt" the padded name takes 16 bytes, so the next event starts 32 bytes on. The
            // header is copied out before its fields are read.
            inotify_event event;
            std::memcpy(&event, at, sizeof event);
            const std::string_view name =
                event.len == 0 ? std::string_view() : std::string_view(at + sizeof event); // padded with NULs
            at += sizeof event + event.len;
            // Tested before the watch number is looked at, since an overflow belongs to no watch.
            // The rescan waits until the queue is drained.
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                overflowed = true;
                continue;
            }
            // The parent also reports the folders beside the root, so only a folder with the
            // root's own name counts.
            if (event.wd == parentWatch_) {
                if ((event.mask & IN_ISDIR) != 0 && name == rootName_)
                    rootGone_ = true;
                continue;
            }
            const auto found = folderOfWatch_.find(event.wd);
            if (found == folderOfWatch_.end())
                continue;
            const std::string folder = found->second;
            if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0) {
                if (folder.empty())
                    rootGone_ = true;
                // IN_IGNORED is the kernel's last word on a watch, after which its number means
                // nothing. The path's entry is removed only while it still names this watch, so
                // that a newer watch on the same path is kept.
                if ((event.mask & IN_IGNORED) != 0) {
                    if (const auto named = watchOfFolder_.find(folder);
                        named != watchOfFolder_.end() && named->second == event.wd)
                        watchOfFolder_.erase(named);
                    folderOfWatch_.erase(event.wd);
                }
                continue;
            }
            const std::string path = joined(folder, name);
            if ((event.mask & IN_ISDIR) != 0) {
                if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0)
                    addTree(path, nullptr);
                else if ((event.mask & (IN_MOVED_FROM | IN_DELETE)) != 0)
                    forgetTree(path); // before a folder of the same name can come back
                continue;
            }
            if ((event.mask & fileEvents) != 0 && matchesWildcard(settings_.pattern, name))
                consider(path);
        }
    }
    // Events were lost: every folder is looked at again, and what changed since it was handed on
    // is taken up.
    if (overflowed)
        rescan();
}

void FolderWatch::rescan()
{
    // A copy of the names, because lookAt() can add and forget folders while it works through
    // them.
    std::vector<std::string> folders;
    for (const auto& [folder, watch] : watchOfFolder_)
        folders.push_back(folder);
    folders.insert(folders.end(), polled_.begin(), polled_.end());
    lookAt(folders);
}

// Scans the given folders for files that are new or changed, and starts following subfolders not
// known yet. Files already handed on fall out in consider() by their stamp.
void FolderWatch::lookAt(const std::vector<std::string>& folders)
{
    for (const std::string& folder : folders) {
        const Descriptor descriptor(::openat(rootDescriptor_, folder.empty() ? "." : folder.c_str(),
                                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (descriptor.get() < 0) {
            // A root that cannot be opened is taken as gone whatever the error. A subfolder is
            // forgotten only when it no longer exists as a folder; after another error it stays
            // and is tried again at the next look.
            if (folder.empty())
                rootGone_ = true;
            else if (errno == ENOENT || errno == ENOTDIR)
                forgetTree(folder);
            continue;
        }
        std::vector<std::string> subfolders;
        scanFolder(folder, descriptor.get(), nullptr, subfolders);
        for (const std::string& subfolder : subfolders)
            if (!watchOfFolder_.contains(subfolder) && !polled_.contains(subfolder))
                addTree(subfolder, nullptr);
    }
    // A polled root that went away is not reported by any event.
    if (polled_.contains("")) {
        // The open descriptor stays with the old folder even after a rename or a replacement, so
        // the path is resolved afresh and compared with it by device and inode.
        struct stat now {};
        struct stat opened {};
        if (::stat(root_.c_str(), &now) != 0 || ::fstat(rootDescriptor_, &opened) != 0 || now.st_ino != opened.st_ino
            || now.st_dev != opened.st_dev)
            rootGone_ = true;
    }
}

void FolderWatch::checkSettling()
{
    const auto now = Clock::now();
    for (auto at = settling_.begin(); at != settling_.end();) {
        // Copied, since the name is still needed after its entry has been erased.
        const std::string name = at->first;
        const std::optional<FileIdentity> stamp = stampOf(name);
        if (!stamp) {
            at = settling_.erase(at);
            continue;
        }
        if (!sameFile(stamp, at->second.stamp)) {
            // A change restarts the clock. With a settle time of 2 s, a file found changed after
            // 1.5 s is taken no sooner than 3.5 s after it was first noted.
            at->second = Settling{stamp, now};
            ++at;
            continue;
        }
        if (now - at->second.stillSince < settings_.settleTime) {
            ++at;
            continue;
        }
        // Erased before finish() is called, because finish() erases the same name itself and would
        // leave this loop with a dead iterator.
        at = settling_.erase(at);
        finish(name, stamp);
    }
}

// Finds the nearest moment at which something is due: a look at the polled folders, a file that
// may have settled, or a retry. With nothing due it gives -1, which lets poll() wait for events
// alone.
int FolderWatch::timeoutMilliseconds() const
{
    std::optional<Clock::time_point> due;
    const auto earlier = [&due](Clock::time_point at) { due = due ? std::min(*due, at) : at; };
    if (!polled_.empty())
        earlier(nextLook_);
    for (const auto& [name, settling] : settling_)
        earlier(settling.stillSince + settings_.settleTime);
    for (const auto& [name, retry] : retries_)
        earlier(retry.due);
    if (!due)
        return -1;
    // Rounded up so that poll() does not wake just short of the moment: 0.4 ms left becomes 1 and
    // not 0. A moment already past is clamped to 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(wait, 0, INT_MAX));
}

// Waits until at least one file is finished and returns all that are. An empty list means that
// `within` ran out; without `within` it waits as long as it takes. Raises EFolderGone when the
// root is gone, even if finished names are still queued.
std::vector<std::string> FolderWatch::nextFinished(std::optional<std::chrono::milliseconds> within)
{
    const std::optional<Clock::time_point> givesUpAt =
        within ? std::optional<Clock::time_point>(Clock::now() + *within) : std::nullopt;
    for (;;) {
        if (rootGone_)
            throw EFolderGone("The folder " + root_ + " is gone");
        if (!finished_.empty()) {
            std::vector<std::string> files(finished_.begin(), finished_.end());
            finished_.clear();
            // Cleared together with finished_, so that a name can be queued again after its file
            // changes. handed_ stays, as it is what tells such a change from a mere second
            // sighting.
            finishedSet_.clear();
            return files;
        }
        int timeout = timeoutMilliseconds();
        if (givesUpAt) {
            // Rounded up, so the result is 0 and not negative until a whole millisecond has
            // passed. A `within` of 0 therefore normally still gets one poll for events before
            // giving up.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*givesUpAt - Clock::now()).count();
            if (left < 0)
                return {};
            timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
        }
        pollfd events{inotify_, POLLIN, 0};
        // Without inotify no descriptor is passed, and poll() merely sleeps until the timeout. An
        // interruption by a signal is no error: the checks below run and the loop goes round
        // again.
        const int ready = ::poll(&events, inotify_ >= 0 ? 1 : 0, timeout);
        if (ready < 0 && errno != EINTR)
            throw EFolderGone(std::string("Cannot wait for the folder's events: ") + std::strerror(errno));
        if (ready > 0)
            readEvents();
        if (!polled_.empty() && Clock::now() >= nextLook_) {
            lookAt(std::vector<std::string>(polled_.begin(), polled_.end()));
            // Counted from the end of the look, so that a slow pass over many folders is still
            // followed by a full pause.
            nextLook_ = Clock::now() + settings_.settleTime;
        }
        checkSettling();
        checkRetries();
    }
}

} // namespace tamblewick
