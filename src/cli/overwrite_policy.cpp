#include "cli/overwrite_policy.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>

namespace tamblewick::cli {

namespace {

constexpr long long nanosecondsPerSecond = 1'000'000'000;
// FAT keeps a modification time to two seconds.
constexpr long long fatResolution = 2 * nanosecondsPerSecond;
constexpr long fatMagic = 0x4d44;        // vfat, msdos
constexpr long exfatMagic = 0x2011BAB0;  // the kernel's exFAT

// Floor division, so that times before 1970 are cut the same way.
long long floorDivide(long long value, long long by) noexcept
{
    const long long quotient = value / by;
    return (value % by != 0 && (value < 0) != (by < 0)) ? quotient - 1 : quotient;
}

} // namespace

long long timeResolutionOf(const std::string& folder)
{
    struct statfs system {};
    if (::statfs(folder.c_str(), &system) != 0)
        return 1;
    const long type = static_cast<long>(system.f_type);
    return type == fatMagic || type == exfatMagic ? fatResolution : 1;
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
    if (overwrite_ == Overwrite::ifOlder)
        resolution_ = std::max(timeResolutionOf(sourceFolder), timeResolutionOf(targetFolder));
}

bool OverwritePolicy::skips(const std::string& bitmapPath, const std::string& outputPath) const
{
    if (overwrite_ == Overwrite::replace)
        return false;
    struct stat output {};
    // Any entry of that name stays under -n, a link that leads nowhere included.
    if (overwrite_ == Overwrite::never)
        return ::lstat(outputPath.c_str(), &output) == 0;
    if (::stat(outputPath.c_str(), &output) != 0)
        return false;
    struct stat bitmap {};
    // A bitmap that cannot be looked at is left to fail as it would without -u.
    if (::stat(bitmapPath.c_str(), &bitmap) != 0)
        return false;
    return !laterAt(bitmap.st_mtim, output.st_mtim, resolution_);
}

} // namespace tamblewick::cli
