#include "platform/kept_attributes.h"

#include "platform/file_stream.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace tamblewick {

namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";

// The value of the attribute `name` of the file at `path`; none (false) when it has none.
bool attributeOf(const std::string& path, const char* name, std::vector<char>& value)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::getxattr(path.c_str(), name, nullptr, 0);
        if (size < 0)
            return false;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::getxattr(path.c_str(), name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

std::vector<std::string> attributeNames(const std::string& path)
{
    std::vector<char> list;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
        if (size <= 0)
            return {};
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::listxattr(path.c_str(), list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE)
            return {};
    }
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list.size();) {
        const std::string_view name(list.data() + at);
        names.emplace_back(name);
        at += name.size() + 1;
    }
    return names;
}

} // namespace

void keepAttributesOfEarlierFile(int folder, const char* name, int file) noexcept
{
    try {
        const FileDescriptor earlier(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (!earlier.valid() || ::fstat(earlier.get(), &status) != 0 || !S_ISREG(status.st_mode))
            return;
        // Owner first: a change of owner clears the set-ID bits that the mode then sets.
        if (::fchown(file, status.st_uid, status.st_gid) != 0) {
            // Not the owner, maybe the group: one this user belongs to. Else the folder's stays.
            [[maybe_unused]] const int grouped = ::fchown(file, static_cast<uid_t>(-1), status.st_gid);
        }
        // Attributes are read by path: an O_PATH descriptor gives none of them.
        const std::string path = "/proc/self/fd/" + std::to_string(earlier.get());
        std::vector<char> value;
        // The ACL as it was (which sets the permission bits with it), or none: not a default ACL
        // the new file took from its folder. Writing clears a file's set-ID bits, so none are kept.
        if (attributeOf(path, kAccessAcl, value)) {
            ::fchmod(file, status.st_mode & 0777);
            ::fsetxattr(file, kAccessAcl, value.data(), value.size(), 0);
        } else {
            ::fremovexattr(file, kAccessAcl);
            ::fchmod(file, status.st_mode & 0777);
        }
        for (const std::string& attribute : attributeNames(path))
            if (attribute.rfind("user.", 0) == 0 && attributeOf(path, attribute.c_str(), value))
                ::fsetxattr(file, attribute.c_str(), value.data(), value.size(), 0);
    } catch (...) {
        // Out of memory: the new file keeps what it was given on making.
    }
}

} // namespace tamblewick
