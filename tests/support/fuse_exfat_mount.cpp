#include "fuse_exfat_mount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <system_error>
#include <thread>

namespace tamblewick::test {

namespace {

constexpr std::chrono::seconds kCommandLimit{20};

// The program's full path: PATH first, then the superuser's folders, where the file system tools
// live but which an ordinary user's PATH often leaves out.
std::optional<std::string> findProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::stringstream folders(std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty())
            continue;
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// What execv takes; made before fork, so that the child allocates nothing.
std::vector<char*> argumentVector(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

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
    text += outcome.finished ? std::string(" exited with ") + std::to_string(outcome.exitStatus) : std::string(" did not finish");
    if (!outcome.output.empty())
        text += ": " + outcome.output;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

bool isMountPoint(const std::filesystem::path& folder)
{
    struct stat inside {};
    struct stat above {};
    return ::stat(folder.c_str(), &inside) == 0 && ::stat(folder.parent_path().c_str(), &above) == 0
           && inside.st_dev != above.st_dev;
}

} // namespace

CommandOutcome runCommand(const std::vector<std::string>& words, std::chrono::seconds limit)
{
    CommandOutcome outcome;
    const auto program = words.empty() ? std::nullopt : findProgram(words.front());
    if (!program) {
        outcome.output = (words.empty() ? std::string("no command") : words.front()) + " is not installed";
        return outcome;
    }
    // Not a pipe: a daemon that the command leaves behind keeps its end open for ever.
    const int output = ::memfd_create("command-output", MFD_CLOEXEC);
    if (output < 0) {
        outcome.output = "no memory file for the output";
        return outcome;
    }
    std::vector<std::string> arguments = words;
    const std::vector<char*> argv = argumentVector(arguments);

    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        const int nothing = ::open("/dev/null", O_RDONLY);
        if (nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0
            || ::dup2(output, STDERR_FILENO) < 0)
            ::_exit(126);
        ::execv(program->c_str(), argv.data());
        ::_exit(127);
    }
    if (child < 0) {
        ::close(output);
        outcome.output = "cannot start " + words.front();
        return outcome;
    }
    ::setpgid(child, child);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ended == 0) {
        ::kill(-child, SIGKILL);
        ::waitpid(child, &status, 0);
    } else if (ended == child && WIFEXITED(status)) {
        outcome.finished = true;
        outcome.exitStatus = WEXITSTATUS(status);
    }
    outcome.output = readAll(output);
    ::close(output);
    return outcome;
}

FuseExfatMount::FuseExfatMount(const std::filesystem::path& workFolder, int megabytes, std::string options)
{
    std::string folder = (workFolder / "exfat-XXXXXX").string();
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
    {
        const int file = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool sized = file >= 0 && ::ftruncate(file, off_t{megabytes} << 20) == 0;
        if (file >= 0)
            ::close(file);
        if (error || !sized) {
            whyNot_ = "cannot make the image " + image.string();
            return false;
        }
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
        device = attached.output.substr(0, attached.output.find('\n'));
        loopDevice_ = device;
    }
    std::vector<std::string> mountCommand{"mount.exfat-fuse", device, mountPoint_.string()};
    if (!options.empty())
        mountCommand.insert(mountCommand.begin() + 1, {"-o", options});
    const auto done = runCommand(mountCommand, kCommandLimit);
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
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    const std::string fusermount = findProgram("fusermount3") ? "fusermount3" : "fusermount";
    const std::string script = "read -r done || { timeout 20 " + fusermount
                               + " -u -z -- \"$1\"; [ -z \"$2\" ] || timeout 20 losetup --detach \"$2\"; }";
    std::vector<std::string> words{"sh", "-c", script, "sh", mountPoint_.string(), loopDevice_.value_or("")};
    const std::vector<char*> argv = argumentVector(words);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        const int nothing = ::open("/dev/null", O_WRONLY);
        if (::dup2(ends[0], STDIN_FILENO) < 0 || nothing < 0 || ::dup2(nothing, STDOUT_FILENO) < 0
            || ::dup2(nothing, STDERR_FILENO) < 0)
            ::_exit(126);
        ::execv("/bin/sh", argv.data());
        ::_exit(127);
    }
    ::close(ends[0]);
    if (child < 0) {
        ::close(ends[1]);
        return;
    }
    guard_ = ends[1];
    guardProcess_ = child;
}

void FuseExfatMount::unmount() noexcept
{
    try {
        if (!mountPoint_.empty() && isMountPoint(mountPoint_)) {
            const auto fusermount = findProgram("fusermount3") ? "fusermount3" : "fusermount";
            runCommand({fusermount, "-u", "-z", mountPoint_.string()}, kCommandLimit);
            if (isMountPoint(mountPoint_) && ::geteuid() == 0)
                runCommand({"umount", "-l", mountPoint_.string()}, kCommandLimit);
        }
        // A device still held by the file system's daemon goes once the daemon lets it go.
        if (loopDevice_)
            runCommand({"losetup", "--detach", *loopDevice_}, kCommandLimit);
        loopDevice_.reset();
        if (!mountPoint_.empty() && !isMountPoint(mountPoint_)) {
            std::error_code ignored;
            std::filesystem::remove_all(mountPoint_.parent_path(), ignored);
        }
    } catch (...) {
        // Leaving is all that is left to do.
    }
    if (guard_ >= 0) {
        const char done[] = "done\n";
        [[maybe_unused]] const ssize_t told = ::write(guard_, done, sizeof done - 1);
        ::close(guard_);
        ::waitpid(guardProcess_, nullptr, 0);
        guard_ = -1;
    }
    mounted_ = false;
}

} // namespace tamblewick::test
