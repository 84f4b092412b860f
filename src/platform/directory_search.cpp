/*
 * Filters the current directory's entries through a wildcard match, reading on only as far as each
 * request needs. The constructor opens the stream, next() pulls entries until one matches, and the
 * null directory_ that close() leaves behind is what keeps later calls answering nothing.
 */
#include "platform/directory_search.h"

#include <cstddef>
#include <utility>

namespace tamblewick {

namespace {

constexpr char asciiLower(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isDotOrDotDot(std::string_view name) noexcept
{
    return name == "." || name == "..";
}

} // namespace

bool matchesWildcard(std::string_view pattern, std::string_view name) noexcept
{
    // Greedy matching with one back-track point: the last "*" seen and where it started matching.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starAt = std::string_view::npos;
    std::size_t starMatchedUpTo = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            starMatchedUpTo = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || asciiLower(pattern[p]) == asciiLower(name[n]))) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            // On a mismatch the last star takes in one more character and the pattern after it is
            // tried again: "*ab" against "aab" fails at the second "a", restarts with n = 1 and
            // then matches.
            p = starAt + 1;
            n = ++starMatchedUpTo;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which can stand for nothing, may be left.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

DirectorySearch::DirectorySearch(std::string pattern) : pattern_(std::move(pattern)), directory_(::opendir(".")) {}

std::optional<std::string> DirectorySearch::next()
{
    while (directory_) {
        const dirent* entry = ::readdir(directory_.get());
        if (entry == nullptr) {
            // The end of the directory and a failed step end the listing alike.
            close();
            break;
        }
        const std::string_view name(entry->d_name);
        if (!isDotOrDotDot(name) && matchesWildcard(pattern_, name))
            return std::string(name);
    }
    return std::nullopt;
}

} // namespace tamblewick
