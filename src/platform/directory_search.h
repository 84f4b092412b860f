#pragma once
// The wildcard search of the current directory that lists a run's files: every entry whose name
// matches the pattern, in the order in which the directory returns them, each once.

#include <dirent.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tamblewick {

// "*" stands for any run of characters, the empty one included, "?" for exactly one; every other
// character stands for itself, ASCII letters matching in either case. A leading dot is an ordinary
// character, so "*.bmp" matches ".bmp" and ".hidden.BMP".
bool matchesWildcard(std::string_view pattern, std::string_view name) noexcept;

class DirectorySearch {
public:
    // Starts searching the current directory. A directory that cannot be opened finds nothing.
    explicit DirectorySearch(std::string pattern);

    // The next matching name, or nothing once the directory is exhausted or a step has failed;
    // after that it keeps answering nothing. "." and ".." are never reported; entries of every
    // type are, folders included.
    std::optional<std::string> next();

    // Ends the search early; the destructor does it otherwise.
    void close() noexcept { directory_.reset(); }

private:
    struct Closer {
        void operator()(DIR* directory) const noexcept { ::closedir(directory); }
    };

    std::string pattern_;
    std::unique_ptr<DIR, Closer> directory_;
};

} // namespace tamblewick
