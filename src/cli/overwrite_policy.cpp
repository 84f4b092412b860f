#include "cli/overwrite_policy.h"

#include "platform/file_stream.h"
#include "platform/mount_table.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace tamblewick::cli {

namespace {

constexpr long long nanosecondsPerSecond = 1'000'000'000;

// Floor division, so that times before 1970 are cut the same way.
long long floorDivide(long long value, long long by) noexcept
{
    const long long quotient = value / by;
    return (value % by != 0 && (value < 0) != (by < 0)) ? quotient - 1 : quotient;
}

} // namespace

long long timeResolutionOf(const std::string& path)
{
    // Looked at without being opened for reading: nothing blocks, whatever the entry is.
    const FileDescriptor entry(::open(path.c_str(), O_PATH | O_CLOEXEC));
    return entry.valid() ? modificationTimePrecision(fileSystemKindHolding(entry.get())) : 1;
}

bool laterAt(const timespec& modified, const timespec& than, long long resolution) noexcept
{
    if (resolution <= 1)
        return modified.tv_sec != than.tv_sec ? modified.tv_sec > than.tv_sec : modified.tv_nsec > than.tv_nsec;
    if (resolution % nanosecondsPerSecond == 0) {
        const long long seconds = resolution / nanosecondsPerSecond;
        return floorDivide(modified.tv_sec, seconds) > floorDivide(than.tv_sec, seconds);
    }
    const auto total = [](const timespec& time) { return time.tv_sec * nanosecondsPerSecond + time.tv_nsec; };
    return floorDivide(total(modified), resolution) > floorDivide(total(than), resolution);
}

OverwritePolicy::OverwritePolicy(Overwrite overwrite, const std::string& sourceFolder, const std::string& targetFolder)
    : overwrite_(overwrite)
{
    if (overwrite_ != Overwrite::IfOlder)
        return;
    for (const std::string* folder : {&sourceFolder, &targetFolder}) {
        struct stat status {};
        if (::stat(folder->c_str(), &status) == 0)
            resolutionOn(status.st_dev, *folder);
    }
}

long long OverwritePolicy::resolutionOn(dev_t device, const std::string& path) const
{
    if (const auto known = resolutions_.find(device); known != resolutions_.end())
        return known->second;
    return resolutions_.emplace(device, timeResolutionOf(path)).first->second;
}

bool OverwritePolicy::skips(const std::string& bitmapPath, const std::string& outputPath) const
{
    if (overwrite_ == Overwrite::Replace)
        return false;
    struct stat output {};
    // Any entry of that name stays under -n, a link that leads nowhere included.
    if (overwrite_ == Overwrite::Never)
        return ::lstat(outputPath.c_str(), &output) == 0;
    if (::stat(outputPath.c_str(), &output) != 0)
        return false;
    struct stat bitmap {};
    // A bitmap that cannot be looked at is left to fail as it would without -u.
    if (::stat(bitmapPath.c_str(), &bitmap) != 0)
        return false;
    const long long resolution =
        std::max(resolutionOn(bitmap.st_dev, bitmapPath), resolutionOn(output.st_dev, outputPath));
    return !laterAt(bitmap.st_mtim, output.st_mtim, resolution);
}

} // namespace tamblewick::cli
