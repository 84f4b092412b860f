#include "cli/overwrite_policy.h"

#include "platform/mount_table.h"
#include "platform/output_folder.h"
#include "platform/path_parts.h"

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

namespace {

// The same for the entry `name` of the open folder `folder`, not followed if it is a link.
long long timeResolutionOf(int folder, const std::string& name)
{
    const FileDescriptor entry(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    return entry.valid() ? modificationTimePrecision(fileSystemKindHolding(entry.get())) : 1;
}

} // namespace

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
    : overwrite_(overwrite), target_(targetFolder)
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

int OverwritePolicy::outputFolder(const std::string& outputPath) const
{
    const std::string folderPath = folderOfPath(outputPath);
    if (openFolder_.valid() && folderPath == openFolderPath_)
        return openFolder_.get();
    // The folders below the target are walked one by one without a link; the target, as named.
    const bool below = folderPath.size() > target_.size() && folderPath.compare(0, target_.size(), target_) == 0
        && folderPath[target_.size()] == '/';
    openFolder_ = openOutputFolder(below ? OutputFolder(target_, folderPath.substr(target_.size() + 1))
                                         : OutputFolder(folderPath));
    openFolderPath_ = folderPath;
    return openFolder_.get();
}

bool OverwritePolicy::skips(const std::string& bitmapPath, const std::string& outputPath) const
{
    if (overwrite_ == Overwrite::Replace)
        return false;
    const int folder = outputFolder(outputPath);
    if (folder < 0)
        return false;
    const std::string name(nameOfPath(outputPath));
    struct stat output {};
    // Any entry of that name stays under -n, a link that leads nowhere included.
    if (::fstatat(folder, name.c_str(), &output, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (overwrite_ == Overwrite::Never)
        return true;
    struct stat bitmap {};
    // A bitmap that cannot be looked at is left to fail as it would without -u.
    if (::stat(bitmapPath.c_str(), &bitmap) != 0)
        return false;
    const long long resolution = std::max(resolutionOn(bitmap.st_dev, bitmapPath), [&] {
        if (const auto known = resolutions_.find(output.st_dev); known != resolutions_.end())
            return known->second;
        return resolutions_.emplace(output.st_dev, timeResolutionOf(folder, name)).first->second;
    }());
    return !laterAt(bitmap.st_mtim, output.st_mtim, resolution);
}

} // namespace tamblewick::cli
