#pragma once
// Folder contents for tests of whole conversion runs: small bitmap files, and the order in which
// a folder hands out its entries (which is the order of a run's file list).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tamblewick::test {

// A small 24-bit bitmap file (8 x 6 pixels) whose colours depend on `seed`.
void writeSmallBitmap(const std::filesystem::path& path, std::uint32_t seed = 1);

// The names of the folder's entries in the order the directory returns them, without "." and "..".
std::vector<std::string> entriesInDirectoryOrder(const std::filesystem::path& folder);

// The bytes of a file; empty when it cannot be read.
std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path);

// `size` bytes of noise, the same for the same `seed`.
std::vector<std::uint8_t> randomBytes(std::size_t size, std::uint32_t seed);

// Makes or truncates the file and writes `bytes` into it.
void writeFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The output name of a listed bitmap name: its last four characters replaced by ".jpg".
std::string jpegNameFor(const std::string& bitmapName);

// The JPEG file that the bitmap `name` of `source` gives at `quality` when it is converted on its
// own, as the output a run should leave for it; empty when it cannot be made.
std::vector<std::uint8_t> jpegConvertedAlone(const std::filesystem::path& source, const std::string& name, int quality);

// True when the file exists and begins like a JPEG file.
bool looksLikeJpeg(const std::filesystem::path& path);

} // namespace tamblewick::test
