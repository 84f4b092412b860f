#pragma once
// Whether a run with -n or -u leaves a bitmap's earlier .jpg as it is. Decided once, when the run
// starts, from the files as they stand then. The earlier entry is looked at as the run reaches it:
// in its folder opened without following a link below the target, and not followed itself.

#include "cli/options.h"
#include "platform/file_stream.h"

#include <sys/types.h>

#include <ctime>
#include <string>
#include <unordered_map>

namespace tamblewick::cli {

// How finely the file system holding `path` keeps modification times, in nanoseconds, as its
// mount says (platform/mount_table.h); 1 when that cannot be told.
long long timeResolutionOf(const std::string& path);

// Whether `modified` is later than `than` once both are cut to `resolution` nanoseconds.
bool laterAt(const timespec& modified, const timespec& than, long long resolution) noexcept;

class OverwritePolicy {
public:
    // `sourceFolder` and `targetFolder`: where the bitmaps and the .jpg files lie. Times are
    // compared at the coarser resolution of the two files' own file systems, so a folder below
    // either that is a mount of its own counts as what it is.
    OverwritePolicy(Overwrite overwrite, const std::string& sourceFolder, const std::string& targetFolder);

    // Whether the bitmap `bitmapPath` is to be left out because of the entry at `outputPath`, a
    // path below the target folder: never where a link or a file stands in the place of a folder
    // on the way (the run refuses that file). Under -u a link at `outputPath` is compared by its
    // own time, never by what it leads to.
    bool skips(const std::string& bitmapPath, const std::string& outputPath) const;

private:
    long long resolutionOn(dev_t device, const std::string& path) const;
    // The folder of `outputPath` reached without a link below the target; invalid when it cannot be.
    int outputFolder(const std::string& outputPath) const;

    Overwrite overwrite_;
    std::string target_;
    // The folder last opened, kept for the files after it in the same folder.
    mutable std::string openFolderPath_;
    mutable FileDescriptor openFolder_;
    // The resolution of each file system met, by device: one look at the mount table for each.
    mutable std::unordered_map<dev_t, long long> resolutions_;
};

} // namespace tamblewick::cli
