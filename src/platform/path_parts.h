#pragma once
// A path's folder and its last part. Only "/" separates folders: "\" and ":" are ordinary
// characters in a Linux file name.

#include <string>
#include <string_view>

namespace tamblewick {

// The folder that holds the last part of `path`, as open() takes it: "." for a bare name, "/"
// for a name right under the root.
std::string folderOfPath(std::string_view path);

// The folders that a name listed below a source folder lies in ("a/b" of "a/b/c.bmp"); empty for
// a name right in it. Points into `listedName`.
constexpr std::string_view subfoldersOfName(std::string_view listedName) noexcept
{
    const std::size_t slash = listedName.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : listedName.substr(0, slash);
}

// The last part of `path`, after its last "/"; all of it when it has none. Points into `path`.
constexpr std::string_view nameOfPath(std::string_view path) noexcept
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace tamblewick
