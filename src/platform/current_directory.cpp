/*
 * Wraps chdir and getcwd, and builds on them a guard that goes back to the remembered directory.
 */
#include "platform/current_directory.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace tamblewick {

bool changeCurrentDirectory(const std::string& folderText)
{
    // A byte 0 would silently cut the text short and name another folder.
    if (folderText.find('\0') != std::string::npos)
        return false;
    return ::chdir(folderText.c_str()) == 0;
}

std::string currentDirectory()
{
    std::vector<char> buffer(256);
    // ERANGE means the path and its final zero do not fit: 300 characters fail at 256 and fit at
    // 512.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

CurrentDirectoryGuard::CurrentDirectoryGuard() : saved_(currentDirectory()) {}

CurrentDirectoryGuard::~CurrentDirectoryGuard()
{
    if (!saved_.empty())
        changeCurrentDirectory(saved_);
}

} // namespace tamblewick
