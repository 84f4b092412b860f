/*
 * Builds a file system inside an image file: the constructor makes a folder, attaches the image to
 * a loop device, formats the device and mounts it. A step that fails leaves its reason in whyNot_
 * and returns instead of throwing, so the destructor still runs. folder_, device_ and mounted_
 * record how far the work got, and the destructor undoes just that much. remount() needs the
 * device to stay attached between its two halves.
 */
#include "loop_mount.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <thread>

namespace tamblewick::test {

namespace {

constexpr std::chrono::seconds kCommandLimit{30};

std::string describe(const std::vector<std::string>& words, const CommandOutcome& outcome)
{
    // Names just the program, not its arguments, so `words` must not be empty. A failed format
    // might read "mkfs.xfs exited with 1: " and then the tool's own output.
    std::string text = words.front();
    text += outcome.finished ? " exited with " + std::to_string(outcome.exitStatus) : std::string(" did not finish");
    if (!outcome.output.empty())
        text += ": " + outcome.output;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

bool succeeded(const CommandOutcome& outcome)
{
    return outcome.finished && outcome.exitStatus == 0;
}

} // namespace

LoopMount::LoopMount(const std::filesystem::path& workFolder, int megabytes, std::vector<std::string> mkfs,
                     std::vector<std::string> mountWords)
    : mountWords_(std::move(mountWords))
{
    if (::geteuid() != 0) {
        whyNot_ = "a loop device needs the superuser";
        return;
    }
    // Looked up before anything is created, so a missing tool leaves nothing to clean up. Both
    // word lists must hold at least the program's name.
    for (const std::string& tool : {mkfs.front(), std::string("losetup"), mountWords_.front()})
        if (!findProgram(tool)) {
            whyNot_ = tool + " is not installed";
            return;
        }
    // mkdtemp replaces the six X's in place, hence the writable string. folder_ is set only after
    // it succeeds, and an empty folder_ tells the destructor that there is nothing to remove.
    std::string folder = (workFolder / "loop-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        whyNot_ = "cannot make a folder for the image in " + workFolder.string();
        return;
    }
    folder_ = folder;
    // Passable by others, for tests that run as another user on the mount; the image stays private.
    ::chmod(folder_.c_str(), 0711);
    const std::filesystem::path image = folder_ / "image";
    mountPoint_ = folder_ / "mount";
    std::error_code error;
    std::filesystem::create_directory(mountPoint_, error);
    if (error || !makeImageFile(image, megabytes)) {
        whyNot_ = "cannot make the image " + image.string();
        return;
    }
    const std::vector<std::string> attach{"losetup", "--find", "--show", image.string()};
    const CommandOutcome attached = runCommand(attach, kCommandLimit);
    if (!succeeded(attached)) {
        whyNot_ = "no loop device: " + describe(attach, attached);
        return;
    }
    // With --show, losetup prints the device it picked: "/dev/loop3\n" becomes "/dev/loop3". From
    // here on the destructor detaches it, even when formatting fails.
    device_ = attached.output.substr(0, attached.output.find('\n'));
    mkfs.push_back(*device_);
    if (const CommandOutcome made = runCommand(mkfs, kCommandLimit); !succeeded(made)) {
        whyNot_ = describe(mkfs, made);
        return;
    }
    mounted_ = mount();
}

LoopMount::~LoopMount()
{
    // The mount has to go first: removing the folder with the file system still mounted would
    // delete the files on it.
    unmount();
    try {
        if (device_)
            runCommand({"losetup", "--detach", *device_}, kCommandLimit);
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    } catch (...) {
        // Nothing more can be done on the way out.
    }
}

bool LoopMount::mount()
{
    std::vector<std::string> words = mountWords_;
    words.push_back(*device_);
    words.push_back(mountPoint_.string());
    if (const CommandOutcome done = runCommand(words, kCommandLimit); !succeeded(done)) {
        whyNot_ = describe(words, done);
        return false;
    }
    return true;
}

void LoopMount::unmount() noexcept
{
    if (!mounted_)
        return;
    try {
        const std::vector<std::string> words{"umount", mountPoint_.string()};
        // A plain umount fails while something still uses the mount; -l takes it out of the folder
        // tree at once and lets the kernel finish later.
        if (!succeeded(runCommand(words, kCommandLimit)))
            runCommand({"umount", "-l", mountPoint_.string()}, kCommandLimit);
    } catch (...) {
        // Taken down lazily or not at all; the device goes with it.
    }
    mounted_ = false;
}

bool LoopMount::remount()
{
    if (!device_)
        return false;
    if (mounted_) {
        // A process that has just ended may hold the mount for a moment longer.
        const std::vector<std::string> words{"umount", mountPoint_.string()};
        CommandOutcome done;
        // Up to ten tries with 200 ms after each failure, about two seconds of waiting besides the
        // commands' own time. There is no lazy fallback here, since a file system still alive in
        // the kernel would not be mounted afresh.
        for (int attempt = 0; attempt < 10; ++attempt) {
            done = runCommand(words, kCommandLimit);
            if (succeeded(done))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (!succeeded(done)) {
            // mounted_ stays true, so the destructor still tries to unmount.
            whyNot_ = describe(words, done);
            return false;
        }
        mounted_ = false;
    }
    mounted_ = mount();
    return mounted_;
}

CommandOutcome LoopMount::runOnMount(std::vector<std::string> words) const
{
    words.push_back(mountPoint_.string());
    return runCommand(words, kCommandLimit);
}

} // namespace tamblewick::test
