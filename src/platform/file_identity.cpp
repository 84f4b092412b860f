#include "platform/file_identity.h"

#include <sys/stat.h>

namespace tamblewick {

std::optional<FileIdentity> identityOf(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

std::optional<FileIdentity> identityOfOpenFile(int fileDescriptor)
{
    struct stat status {};
    if (::fstat(fileDescriptor, &status) != 0)
        return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

} // namespace tamblewick
