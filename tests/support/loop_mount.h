#pragma once
// A fresh file system of a given type (xfs, btrfs, vfat...) on a loop device over an image of its
// own, for tests that need what only that file system does: a crash of it (XFS's shutdown), its
// way of allocating (btrfs), its way of renaming (FAT through FUSE). Superuser only. Every outside
// command has a hard time limit; the destructor unmounts lazily and lets the device go.

#include "fuse_exfat_mount.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tamblewick::test {

class LoopMount {
public:
    // Makes an image of `megabytes` in `workFolder`, formats it with `mkfs` (the program and its
    // options, the image's device added last) and mounts it with `mountWords` (the mount program
    // and its options, device and folder added last).
    LoopMount(const std::filesystem::path& workFolder, int megabytes, std::vector<std::string> mkfs,
              std::vector<std::string> mountWords = {"mount"});
    ~LoopMount();
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    bool mounted() const noexcept { return mounted_; }
    // Why there is no mount; empty when mounted.
    const std::string& whyNot() const noexcept { return whyNot_; }
    const std::filesystem::path& root() const noexcept { return mountPoint_; }

    // Unmounts and mounts again, as after a restart of the machine; false (whyNot says why) when
    // either step fails.
    bool remount();
    // Runs a command with the mount folder added last; its outcome.
    CommandOutcome runOnMount(std::vector<std::string> words) const;

private:
    bool mount();
    void unmount() noexcept;

    std::vector<std::string> mountWords_;
    std::filesystem::path folder_;
    std::filesystem::path mountPoint_;
    std::optional<std::string> device_;
    bool mounted_ = false;
    std::string whyNot_;
};

} // namespace tamblewick::test
