/*
 * Makes small input files for conversion runs and reads the results back. jpegConvertedAlone
 * produces a reference by converting one bitmap with its own Transcoder into a temporary folder,
 * for comparison with what a run wrote. fileBytes gives an empty vector for a file it cannot open,
 * and looksLikeJpeg relies on that to answer false for a missing file.
 */
#include "run_folders.h"

#include "bmp_builder.h"
#include "temp_dir.h"

#include "conversion/transcoding/picture_holder.h"
#include "conversion/transcoding/transcoder.h"
#include "platform/current_directory.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace tamblewick::test {

void writeSmallBitmap(const std::filesystem::path& path, std::uint32_t seed)
{
    BmpRecipe recipe;
    recipe.width = 8;
    recipe.height = 6;
    for (int y = 0; y < recipe.height; ++y) {
        std::vector<std::uint32_t> row;
        // The offsets x * 37 + y * 101 are all different within 8 x 6, so no two pixels share a
        // colour. With seed 0, x = 2 and y = 1 give 74 + 101 = 175, or 0x0000AF.
        for (int x = 0; x < recipe.width; ++x)
            row.push_back((seed * 0x9E3779B9u + static_cast<std::uint32_t>(x * 37 + y * 101)) & 0xFFFFFFu);
        recipe.rows.push_back(std::move(row));
    }
    const auto bytes = buildBmp(recipe);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> entriesInDirectoryOrder(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

std::vector<std::uint8_t> randomBytes(std::size_t size, std::uint32_t seed)
{
    // The standard fixes this engine's output, so a seed gives the same bytes on every platform;
    // each byte is the low eight bits of one draw.
    std::mt19937 engine(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(engine());
    return bytes;
}

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the function returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string jpegNameFor(const std::string& bitmapName)
{
    // "PHOTO.BMP" gives "PHOTO.jpg"; the name is expected to have at least four characters.
    return bitmapName.substr(0, bitmapName.size() - 4) + ".jpg";
}

bool looksLikeJpeg(const std::filesystem::path& path)
{
    const auto bytes = fileBytes(path);
    // Checks the start marker FF D8 and the end marker FF D9, so a file cut off before its end
    // marker fails as well. The size test comes first and keeps the indexes in range.
    return bytes.size() > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[bytes.size() - 2] == 0xFF
        && bytes[bytes.size() - 1] == 0xD9;
}

std::vector<std::uint8_t> jpegConvertedAlone(const std::filesystem::path& source, const std::string& name, int quality)
{
    // The bitmap is passed by its bare name, so `source` has to be the current folder during the
    // conversion.
    const CurrentDirectoryGuard restore;
    const TempDir alone;
    if (!changeCurrentDirectory(source.string()))
        return {};
    Transcoder transcoder;
    PictureHolder holder;
    transcoder.prepare(name, alone.path().string(), quality, holder).commit();
    return fileBytes(alone.path() / jpegNameFor(name));
}

} // namespace tamblewick::test
