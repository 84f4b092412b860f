#pragma once
// A fresh temporary folder, removed with everything in it when the object goes away.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace tamblewick::test {

class TempDir {
public:
    TempDir();
    // A fresh folder inside `parent` rather than inside the system's temporary folder.
    explicit TempDir(const std::filesystem::path& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

    // Writes `bytes` to a file of that name inside the folder and returns its full path.
    std::filesystem::path writeFile(std::string_view name, std::span<const std::uint8_t> bytes) const;

private:
    std::filesystem::path path_;
};

} // namespace tamblewick::test
