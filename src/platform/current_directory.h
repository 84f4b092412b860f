#pragma once
// The process's current directory: the conversion run moves it to the target folder and then to
// the source folder, and the transcoding opens bare names in it.

#include <string>

namespace tamblewick {

// Makes the folder that `folderText` names the current directory, taking the text exactly as it
// stands (a relative text is resolved against the directory current now). False when that fails,
// for whatever reason; the current directory is then unchanged.
bool changeCurrentDirectory(const std::string& folderText);

// The absolute path of the current directory; empty when the system cannot tell it.
std::string currentDirectory();

// Restores, when it goes out of scope, the directory that was current when it was made.
class CurrentDirectoryGuard {
public:
    CurrentDirectoryGuard();
    ~CurrentDirectoryGuard();
    CurrentDirectoryGuard(const CurrentDirectoryGuard&) = delete;
    CurrentDirectoryGuard& operator=(const CurrentDirectoryGuard&) = delete;

    const std::string& saved() const noexcept { return saved_; }

private:
    std::string saved_;
};

} // namespace tamblewick
