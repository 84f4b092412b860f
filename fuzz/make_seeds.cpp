// Writes small bitmap files of every kind the reader knows into a folder, as the hand-made part
// of the fuzz targets' seed corpus:  tamblewick_fuzz_seeds <folder for whole files> <folder for
// run-length streams>.

#include "bmp_builder.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using tamblewick::test::BmpRecipe;
using tamblewick::test::buildBmp;

// Turns a fixed set of bitmap recipes into seed files. main fills a recipe, buildBmp makes its
// bytes and this function stores them, replacing a file of the same name, so a repeated run gives
// the same set. Run-length streams are also written bare, behind four shape bytes, for the target
// that builds its own header.
void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each value is (7x + 13y) % modulo, so neighbours differ and none reaches modulo: at x = 3, y = 1
// with modulo 3, 34 gives 1. Callers pass the palette size or one past the largest pixel value.
std::vector<std::vector<std::uint32_t>> pattern(int width, int height, std::uint32_t modulo)
{
    std::vector<std::vector<std::uint32_t>> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rows[static_cast<std::size_t>(y)].push_back(static_cast<std::uint32_t>(x * 7 + y * 13) % modulo);
    return rows;
}

// Despite the name, the second component runs against the other two: three entries give levels 0,
// 127 and 255 with 255, 128 and 0 between them. A single entry divides by 1 instead of 0.
std::vector<tamblewick::test::BmpColour> greys(int count)
{
    std::vector<tamblewick::test::BmpColour> palette;
    for (int i = 0; i < count; ++i) {
        const auto level = static_cast<std::uint8_t>(i * 255 / (count > 1 ? count - 1 : 1));
        palette.push_back({level, static_cast<std::uint8_t>(255 - level), level});
    }
    return palette;
}

// A run-length stream: a run, an absolute block, a move, end of line and end of bitmap.
std::vector<std::uint8_t> runLengthStream(bool fourBit)
{
    if (fourBit)
        return {4, 0x12, 0, 4, 0x34, 0x56, 0, 2, 1, 1, 2, 0x70, 0, 0, 3, 0x89, 0, 1};
    // Three 5s, then 1, 2, 3 and a pad byte that keeps the block even, reach column 6. The move
    // goes to column 7 of the next row, where the run of two 9s passes the edge of a picture 8
    // wide.
    return {3, 5, 0, 3, 1, 2, 3, 0, 0, 2, 1, 1, 2, 9, 0, 0, 4, 7, 0, 1};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <whole files folder> <run-length streams folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path files = argv[1];
    const std::filesystem::path streams = argv[2];
    // An ofstream makes no folders, so both must exist before the first write.
    std::filesystem::create_directories(files);
    std::filesystem::create_directories(streams);
    int written = 0;
    const auto seed = [&](const std::string& name, const BmpRecipe& recipe) {
        writeFile(files / (name + ".bmp"), buildBmp(recipe));
        ++written;
    };

    for (const int bits : {1, 4, 8}) {
        BmpRecipe recipe;
        recipe.bitsPerPixel = static_cast<std::uint16_t>(bits);
        recipe.width = 5;
        recipe.height = 3;
        recipe.palette = greys(1 << bits);
        recipe.rows = pattern(5, 3, 1U << bits);
        seed(std::string("indexed") + std::to_string(bits), recipe);
        // Only the header changes; 12 bytes is the old core header, whose format has three-byte
        // palette entries.
        recipe.headerSize = 12;
        seed(std::string("core") + std::to_string(bits), recipe);
    }
    {
        BmpRecipe recipe;
        recipe.bitsPerPixel = 8;
        recipe.width = 4;
        recipe.height = 2;
        recipe.coloursUsed = 3;
        recipe.palette = greys(3);
        recipe.rows = pattern(4, 2, 3);
        seed("colours_used", recipe);
        // 72 in all, six bytes past the palette's end at 66.
        recipe.pixelOffset = 14 + 40 + 3 * 4 + 6; // a gap before the pixels
        seed("pixel_gap", recipe);
    }
    for (const bool topDown : {false, true}) {
        BmpRecipe recipe;
        recipe.width = 3;
        recipe.height = 4;
        recipe.topDown = topDown;
        recipe.rows = pattern(3, 4, 0xFFFFFF);
        seed(topDown ? "bgr24_top_down" : "bgr24", recipe);
    }
    for (const std::uint32_t headerSize : {40U, 56U, 108U, 124U}) {
        BmpRecipe recipe;
        recipe.headerSize = headerSize;
        recipe.bitsPerPixel = 16;
        recipe.compression = 3;
        // Masks of 5, 6 and 5 bits; the 32-bit ones below take 10 each and leave the top two bits
        // unused, hence the modulo 0x40000000.
        recipe.masks = std::array<std::uint32_t, 3>{0xF800, 0x07E0, 0x001F};
        recipe.width = 3;
        recipe.height = 2;
        recipe.rows = pattern(3, 2, 0x10000);
        seed(std::string("bitfields16_") + std::to_string(headerSize), recipe);
        recipe.bitsPerPixel = 32;
        recipe.masks = std::array<std::uint32_t, 3>{0x3FF00000, 0x000FFC00, 0x000003FF};
        recipe.rows = pattern(3, 2, 0x40000000);
        seed(std::string("bitfields32_") + std::to_string(headerSize), recipe);
    }
    {
        BmpRecipe recipe;
        recipe.bitsPerPixel = 16;
        recipe.width = 2;
        recipe.height = 2;
        recipe.rows = pattern(2, 2, 0x8000);
        seed("rgb555", recipe);
        recipe.bitsPerPixel = 32;
        recipe.rows = pattern(2, 2, 0x1000000);
        seed("bgrx32", recipe);
        recipe.bitsPerPixel = 24;
        recipe.width = 6;
        recipe.height = 4;
        recipe.rows = pattern(6, 4, 0xFFFFFF);
        // Six pixels take 18 bytes, padded to 20, so 29 data bytes end 9 bytes into the second
        // row, after three whole pixels.
        recipe.truncateTo = 14 + 40 + 24 + 5; // the data stop inside the second row
        seed("truncated", recipe);
    }
    for (const bool fourBit : {false, true}) {
        BmpRecipe recipe;
        recipe.bitsPerPixel = fourBit ? 4 : 8;
        // The compression code must agree with the depth: 1 is RLE8, 2 is RLE4.
        recipe.compression = fourBit ? 2 : 1;
        recipe.width = 8;
        recipe.height = 4;
        recipe.palette = greys(fourBit ? 16 : 256);
        recipe.rawPixels = runLengthStream(fourBit);
        seed(fourBit ? "rle4" : "rle8", recipe);

        // The run-length target's input: four bytes of shape (width 8, 4 rows), then the stream.
        std::vector<std::uint8_t> input = {7, static_cast<std::uint8_t>(fourBit ? 0x40 : 0x00), 3, 0};
        // shapeFrom adds one to both sizes, so 7 and 3 mean 8 and 4; 0x40 selects four bits.
        const std::vector<std::uint8_t> stream = runLengthStream(fourBit);
        input.insert(input.end(), stream.begin(), stream.end());
        writeFile(streams / (fourBit ? "rle4" : "rle8"), input);
        ++written;
    }
    std::printf("%d seed files written\n", written);
    return 0;
}
