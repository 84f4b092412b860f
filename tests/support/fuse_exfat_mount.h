#pragma once
// A fresh exFAT file system mounted through FUSE (exfat-fuse): a target that folds letter case
// while it gives each spelling of a name an inode number of its own, and that has neither unnamed
// temporary files nor links. Each mount makes its own image; every outside command it runs has a
// hard time limit, and the mount is taken down lazily whatever way the test leaves: by the
// destructor, or by a guard process when the test's process ends without it (killed at a time
// limit, crashed).

#include "child_process.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tamblewick::test {

// How a command run under a time limit ended.
struct CommandOutcome {
    bool finished = false; // false: not started, killed at the limit, or ended by a signal
    int exitStatus = -1;
    std::string output; // standard output and error together
};

// Runs `words` (the program, found on PATH, then its arguments) in its own process group, which
// is killed when it has not ended within `limit`. A daemon the command leaves behind lives on.
CommandOutcome runCommand(const std::vector<std::string>& words, std::chrono::seconds limit);

// Makes the new file `image` of `megabytes` MB, all holes, readable by its owner alone; false
// where it exists already or cannot be made that long.
bool makeImageFile(const std::filesystem::path& image, int megabytes);

class FuseExfatMount {
public:
    // Makes an image of `megabytes` inside `workFolder` and mounts it on a folder beside it: as
    // the superuser through a loop device, otherwise the image itself through fusermount.
    // `options` go to the driver's -o as they stand ("dmask=0222": no folder takes new files).
    explicit FuseExfatMount(const std::filesystem::path& workFolder, int megabytes = 32, std::string options = {});
    ~FuseExfatMount();
    FuseExfatMount(const FuseExfatMount&) = delete;
    FuseExfatMount& operator=(const FuseExfatMount&) = delete;

    bool mounted() const noexcept { return mounted_; }
    // Why there is no mount: a missing tool or device, or what a command said; empty when mounted.
    const std::string& whyNot() const noexcept { return whyNot_; }
    // The mounted file system's top folder.
    const std::filesystem::path& root() const noexcept { return mountPoint_; }

private:
    bool mount(const std::filesystem::path& image, int megabytes, const std::string& options);
    void startGuard();
    void unmount() noexcept;

    std::filesystem::path image_;
    std::filesystem::path mountPoint_;
    std::optional<std::string> loopDevice_;
    bool mounted_ = false;
    std::string whyNot_;
    int guard_ = -1; // this process's end of the pipe that the guard waits on
    std::optional<ChildProcess> guardProcess_;
};

} // namespace tamblewick::test
