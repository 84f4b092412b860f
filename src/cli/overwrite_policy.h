#pragma once
// Whether a run with -n or -u leaves a bitmap's earlier .jpg as it is. Decided once, when the run
// starts, from the files as they stand then.

#include "cli/options.h"

#include <ctime>
#include <string>

namespace tamblewick::cli {

// How finely a file system keeps modification times, in nanoseconds.
long long timeResolutionOf(const std::string& folder);

// Whether `modified` is later than `than` once both are cut to `resolution` nanoseconds.
bool laterAt(const timespec& modified, const timespec& than, long long resolution) noexcept;

class OverwritePolicy {
public:
    // `sourceFolder` and `targetFolder`: where the bitmaps and the .jpg files lie, to compare
    // times at the coarser of their file systems' resolutions.
    OverwritePolicy(Overwrite overwrite, const std::string& sourceFolder, const std::string& targetFolder);

    // Whether the bitmap `bitmapPath` is to be left out because of the file at `outputPath`.
    bool skips(const std::string& bitmapPath, const std::string& outputPath) const;

private:
    Overwrite overwrite_;
    long long resolution_ = 1;
};

} // namespace tamblewick::cli
