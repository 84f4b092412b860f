/*
 * Makes a uniquely named folder with mkdtemp, writes files into it and deletes the whole tree in
 * the destructor. The default constructor delegates to the one that takes a parent, and the path
 * stored there is what writing and removal work from.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tamblewick::test {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& parent)
{
    // mkdtemp overwrites the six X in place, so the pattern must be a writable string; afterwards
    // it holds the real name.
    std::string pattern = (parent / "tamblewick-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

namespace {

// Tests take rights away from folders inside; give the owner back what removing them needs.
void openForRemoval(const std::filesystem::path& folder)
{
    std::error_code ignored;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::error_code walking;
    // Listing has its own error code, so a failed rights change does not end the loop. Links are
    // skipped, as following them would change rights outside the tree.
    for (std::filesystem::directory_iterator entry(folder, walking), end; !walking && entry != end;
         entry.increment(walking))
        if (entry->is_directory(ignored) && !entry->is_symlink(ignored))
            openForRemoval(entry->path());
}

} // namespace

TempDir::~TempDir()
{
    std::error_code ignored;
    openForRemoval(path_);
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::writeFile(std::string_view name, std::span<const std::uint8_t> bytes) const
{
    const std::filesystem::path file = path_ / std::filesystem::path(name);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    return file;
}

} // namespace tamblewick::test
