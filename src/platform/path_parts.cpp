/*
 * Cuts a path before its last slash without tidying the rest: "a//b" gives "a/".
 */
#include "platform/path_parts.h"

namespace tamblewick {

std::string folderOfPath(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

} // namespace tamblewick
