/*
 * Builds an exFAT image, formats it and mounts it with outside commands, and takes it all down
 * again. The constructor makes a private folder, mount() goes through the steps and leaves the
 * reason in whyNot_ at the first that fails, and unmount() clears up whatever part was reached.
 * Commands go through runCommand, which turns a child's end and output into a CommandOutcome.
 * After a successful mount a guard process waits on a pipe, and unmount() releases it last, so the
 * mount has someone to remove it throughout.
 */
#include "fuse_exfat_mount.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace tamblewick::test {

namespace {

// The guard's script has its own "timeout 20" for its commands, and unmount() derives its wait for
// the guard from this value, so the two should change together.
constexpr std::chrono::seconds kCommandLimit{20};

// Reads by explicit offset because the child wrote through the same open file, whose shared
// position now stands at the end; a plain read would find nothing there.
std::string readAll(int file)
{
    std::string text;
    char chunk[4096];
    off_t offset = 0;
    for (ssize_t got; (got = ::pread(file, chunk, sizeof chunk, offset)) > 0; offset += got)
        text.append(chunk, static_cast<std::size_t>(got));
    return text;
}

std::string describe(const std::vector<std::string>& words, const CommandOutcome& outcome)
{
    std::string text = words.front();
    text += outcome.finished ? std::string(" exited with ") + std::to_string(outcome.exitStatus)
                             : std::string(" did not finish");
    if (!outcome.output.empty())
        text += ": " + outcome.output;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// A mounted file system has a device number of its own, so a folder whose number differs from its
// parent's is a mount point. If either cannot be examined, the answer is no.
bool isMountPoint(const std::filesystem::path& folder)
{
    struct stat inside {};
    struct stat above {};
    return ::stat(folder.c_str(), &inside) == 0 && ::stat(folder.parent_path().c_str(), &above) == 0
        && inside.st_dev != above.st_dev;
}

} // namespace

bool makeImageFile(const std::filesystem::path& image, int megabytes)
{
    const int file = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Widening to off_t before the shift keeps large sizes from overflowing int: 32 becomes
    // 33554432 bytes, and 4096 would no longer fit in 32 bits.
    const bool sized = file >= 0 && ::ftruncate(file, off_t{megabytes} << 20) == 0;
    if (file >= 0)
        ::close(file);
    return sized;
}

CommandOutcome runCommand(const std::vector<std::string>& words, std::chrono::seconds limit)
{
    CommandOutcome outcome;
    if (words.empty()) {
        outcome.output = "no command";
        return outcome;
    }
    // Not a pipe: a daemon that the command leaves behind keeps its end open for ever.
    const int output = ::memfd_create("command-output", MFD_CLOEXEC);
    if (output < 0) {
        outcome.output = "no memory file for the output";
        return outcome;
    }
    ChildProcess command(words.front(), {words.begin() + 1, words.end()},
                         {.in = Stream::nowhere(), .out = Stream::descriptor(output), .errToOut = true});
    const ChildEnd& end = command.wait(limit);
    // A command that was not started, was killed at the limit or died by a signal keeps finished
    // false and exit status -1, so callers must test finished before the status.
    if (end.notStarted.empty() && end.exited) {
        outcome.finished = true;
        outcome.exitStatus = end.exitCode;
    }
    outcome.output = end.notStarted.empty() ? readAll(output) : end.notStarted;
    ::close(output);
    return outcome;
}

FuseExfatMount::FuseExfatMount(const std::filesystem::path& workFolder, int megabytes, std::string options)
{
    std::string folder = (workFolder / "exfat-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the string's own buffer. On failure
    // mountPoint_ stays empty, which tells unmount() that there is nothing to remove.
    if (::mkdtemp(folder.data()) == nullptr) {
        whyNot_ = "cannot make a folder for the exFAT image in " + workFolder.string();
        return;
    }
    image_ = std::filesystem::path(folder) / "image";
    mountPoint_ = std::filesystem::path(folder) / "mount";
    mounted_ = mount(image_, megabytes, options);
    if (mounted_)
        startGuard();
    else
        unmount();
}

FuseExfatMount::~FuseExfatMount()
{
    unmount();
}

bool FuseExfatMount::mount(const std::filesystem::path& image, int megabytes, const std::string& options)
{
    if (::access("/dev/fuse", F_OK) != 0) {
        whyNot_ = "there is no /dev/fuse";
        return false;
    }
    const bool superuser = ::geteuid() == 0;
    // libfuse opens the device itself before it would ask fusermount.
    if (!superuser && ::access("/dev/fuse", R_OK | W_OK) != 0) {
        whyNot_ = "/dev/fuse cannot be opened by this user, so it cannot mount through FUSE";
        return false;
    }
    for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse"})
        if (!findProgram(tool)) {
            whyNot_ = std::string(tool) + " is not installed (packages exfatprogs, exfat-fuse)";
            return false;
        }
    std::error_code error;
    std::filesystem::create_directory(mountPoint_, error);
    if (error || !makeImageFile(image, megabytes)) {
        whyNot_ = "cannot make the image " + image.string();
        return false;
    }
    const std::vector<std::string> format{"mkfs.exfat", image.string()};
    if (const auto made = runCommand(format, kCommandLimit); !made.finished || made.exitStatus != 0) {
        whyNot_ = describe(format, made);
        return false;
    }
    // exfat-fuse run by the superuser asks for a block device.
    std::string device = image.string();
    if (superuser) {
        const std::vector<std::string> attach{"losetup", "--find", "--show", image.string()};
        const auto attached = runCommand(attach, kCommandLimit);
        if (!attached.finished || attached.exitStatus != 0) {
            whyNot_ = "no loop device: " + describe(attach, attached);
            return false;
        }
        // losetup prints the device and a newline, so "/dev/loop0\n" gives "/dev/loop0".
        device = attached.output.substr(0, attached.output.find('\n'));
        // Kept before the mount is tried, so that unmount() detaches the device even when mounting
        // fails.
        loopDevice_ = device;
    }
    std::vector<std::string> mountCommand{"mount.exfat-fuse", device, mountPoint_.string()};
    // Goes in right after the program name, giving for example: mount.exfat-fuse -o dmask=0222
    // device folder.
    if (!options.empty())
        mountCommand.insert(mountCommand.begin() + 1, {"-o", options});
    const auto done = runCommand(mountCommand, kCommandLimit);
    // An exit status of 0 is not enough; the folder must really have become a mount point, or
    // tests would write to the file system beneath it.
    if (!done.finished || done.exitStatus != 0 || !isMountPoint(mountPoint_)) {
        whyNot_ = describe(mountCommand, done);
        return false;
    }
    return true;
}

// A process of its own session, so that a time limit that kills the test's process group spares
// it, waits on a pipe that only this process writes to. The destructor tells it that all is done;
// when the pipe ends without that, this process is gone and the guard takes the mount down.
void FuseExfatMount::startGuard()
{
    // Close-on-exec matters for the writing end: a guard that held a copy of it would never see
    // its own input end.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    const std::string fusermount = findProgram("fusermount3") ? "fusermount3" : "fusermount";
    // read succeeds on the "done" line and the script ends; at end of input it fails and the part
    // after || runs. The folder and device come as $1 and $2, so their characters need no quoting,
    // and an empty $2 skips losetup.
    const std::string script = "read -r done || { timeout 20 " + fusermount
        + " -u -z -- \"$1\"; [ -z \"$2\" ] || timeout 20 losetup --detach \"$2\"; }";
    guardProcess_.emplace(
        "/bin/sh", std::vector<std::string>{"-c", script, "sh", mountPoint_.string(), loopDevice_.value_or("")},
        ChildSetup{
            .in = Stream::descriptor(ends[0]), .out = Stream::nowhere(), .err = Stream::nowhere(), .ownSession = true});
    ::close(ends[0]);
    if (!guardProcess_->running()) {
        ::close(ends[1]);
        guardProcess_.reset();
        return;
    }
    // From here on, guard_ not being -1 means that guardProcess_ holds a process, which unmount()
    // relies on.
    guard_ = ends[1];
}

void FuseExfatMount::unmount() noexcept
{
    try {
        if (!mountPoint_.empty() && isMountPoint(mountPoint_)) {
            const auto fusermount = findProgram("fusermount3") ? "fusermount3" : "fusermount";
            runCommand({fusermount, "-u", "-z", mountPoint_.string()}, kCommandLimit);
            // Falls back to a lazy umount, open to the superuser alone, when fusermount has not
            // removed the mount.
            if (isMountPoint(mountPoint_) && ::geteuid() == 0)
                runCommand({"umount", "-l", mountPoint_.string()}, kCommandLimit);
        }
        // A device still held by the file system's daemon goes once the daemon lets it go.
        if (loopDevice_)
            runCommand({"losetup", "--detach", *loopDevice_}, kCommandLimit);
        loopDevice_.reset();
        // Checked again because removing the tree while still mounted would delete files inside
        // the mounted file system. The parent path is the folder from mkdtemp, holding both image
        // and mount point.
        if (!mountPoint_.empty() && !isMountPoint(mountPoint_)) {
            std::error_code ignored;
            std::filesystem::remove_all(mountPoint_.parent_path(), ignored);
        }
    } catch (...) {
        // Leaving is all that is left to do.
    }
    if (guard_ >= 0) {
        const char done[] = "done\n";
        // Leaves out the closing null but keeps the newline, without which read would report
        // failure and the guard would start its own takedown.
        [[maybe_unused]] const ssize_t told = ::write(guard_, done, sizeof done - 1);
        ::close(guard_);
        // 2 * 20 + 10 = 50 seconds, enough for both of the guard's 20-second commands if it did
        // not get the message.
        guardProcess_->wait(2 * kCommandLimit + std::chrono::seconds(10));
        guardProcess_.reset();
        guard_ = -1;
    }
    mounted_ = false;
}

} // namespace tamblewick::test
