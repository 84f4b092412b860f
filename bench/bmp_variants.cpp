// Writes a binary PPM picture (P6, maxval 255) as a Windows bitmap of one of the storage layouts
// the benchmarks compare, so that every layout has the same photographic content.
//
// Usage: bmp_variants KIND IN.ppm OUT.bmp [TWIN.bmp]
//        bmp_variants twin IN.bmp TWIN.bmp   (the twin of a bitmap another program wrote)
//   KIND: bgr24 (bottom row first), topdown24, core24 (12-byte header),
//         bgrx32 (32 bits), bgrx32fields (the same masks given as bit fields), rgbx32 (other masks),
//         rgb555 (16 bits), rgb565 (bit fields), v5rgb565 (the masks inside a 124-byte header),
//         pal8 (a 6x7x6 colour cube), topdown8, core8 (3-byte colour table entries), pal4 (16
//         colours), pal1 (black and white), rle8 (pal8 run-length coded), rle4 (pal4 run-length
//         coded)
//   TWIN.bmp: also the pixels OUT.bmp holds, as read back, in a 24-bit file stored bottom row
//         first; encoding it gives the same JPEG as encoding OUT.bmp, from the simplest layout.

#include "support/bmp_builder.h"
#include "whole_picture/bitmap_reading.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // top row first
};

// The next header number of a PPM file, over blanks and "#" comment lines.
int headerNumber(std::istream& in)
{
    for (;;) {
        in >> std::ws;
        if (in.peek() != '#')
            break;
        std::string comment;
        std::getline(in, comment);
    }
    int value = 0;
    in >> value;
    return value;
}

bool readPpm(const char* path, Image& image)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic;
    image.width = headerNumber(in);
    image.height = headerNumber(in);
    const int maxval = headerNumber(in);
    in.get();
    if (magic != "P6" || maxval != 255 || image.width <= 0 || image.height <= 0)
        return false;
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
    return static_cast<bool>(in);
}

std::uint8_t cubeIndex(const std::uint8_t* rgb)
{
    const int r = (rgb[0] * 5 + 127) / 255;
    const int g = (rgb[1] * 6 + 127) / 255;
    const int b = (rgb[2] * 5 + 127) / 255;
    return static_cast<std::uint8_t>((r * 7 + g) * 6 + b);
}

// 2 levels of red and blue, 4 of green.
std::uint8_t sixteenIndex(const std::uint8_t* rgb)
{
    return static_cast<std::uint8_t>((rgb[0] >= 128 ? 8 : 0) | (rgb[1] / 64) << 1 | (rgb[2] >= 128 ? 1 : 0));
}

std::uint8_t brightIndex(const std::uint8_t* rgb)
{
    return (rgb[0] * 77 + rgb[1] * 150 + rgb[2] * 29) >> 8 >= 128 ? 1 : 0;
}

// One row of palette indices run-length coded: runs of equal indices, other stretches in absolute
// mode (two indices a byte for 4-bit data).
void encodeRunLengthRow(const std::vector<std::uint8_t>& row, bool fourBit, std::vector<std::uint8_t>& out)
{
    const auto runByte = [fourBit](std::uint8_t index) {
        return fourBit ? static_cast<std::uint8_t>(index << 4 | index) : index;
    };
    std::size_t x = 0;
    while (x < row.size()) {
        std::size_t run = 1;
        while (x + run < row.size() && run < 255 && row[x + run] == row[x])
            ++run;
        if (run >= 3 || row.size() - x < 3) {
            out.push_back(static_cast<std::uint8_t>(run));
            out.push_back(runByte(row[x]));
            x += run;
            continue;
        }
        std::size_t literal = 0;
        while (x + literal < row.size() && literal < 255) {
            std::size_t ahead = 1;
            while (x + literal + ahead < row.size() && ahead < 3 && row[x + literal + ahead] == row[x + literal])
                ++ahead;
            if (ahead >= 3)
                break;
            ++literal;
        }
        if (literal < 3) { // absolute mode needs at least 3 indices
            out.push_back(1);
            out.push_back(runByte(row[x]));
            ++x;
            continue;
        }
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(literal));
        std::size_t bytes = 0;
        for (std::size_t k = 0; k < literal; k += fourBit ? 2 : 1, ++bytes) {
            const std::uint8_t second = fourBit && k + 1 < literal ? row[x + k + 1] : 0;
            out.push_back(fourBit ? static_cast<std::uint8_t>(row[x + k] << 4 | second) : row[x + k]);
        }
        if (bytes % 2 != 0)
            out.push_back(0);
        x += literal;
    }
    out.push_back(0);
    out.push_back(0); // end of line
}

bool writeFile(const char* path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The picture a bitmap file holds, as a 24-bit file stored bottom row first.
std::vector<std::uint8_t> twinOf(const std::vector<std::uint8_t>& file)
{
    const tamblewick::Bitmap bitmap = tamblewick::readBmp(std::span<const std::uint8_t>(file));
    tamblewick::test::BmpRecipe recipe;
    recipe.width = bitmap.width();
    recipe.height = bitmap.height();
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(bitmap.width()) * 3);
    for (int y = 0; y < bitmap.height(); ++y) {
        const std::uint8_t* bgr = bitmap.bgrRow(y, scratch.data());
        std::vector<std::uint32_t> row;
        for (int x = 0; x < bitmap.width(); ++x, bgr += 3)
            row.push_back(static_cast<std::uint32_t>(bgr[2] << 16 | bgr[1] << 8 | bgr[0]));
        recipe.rows.push_back(std::move(row));
    }
    return tamblewick::test::buildBmp(recipe);
}

// How a kind stores its pixels.
struct Kind {
    std::uint16_t bits = 24;
    std::uint32_t headerSize = 40;
    std::uint32_t compression = 0;
    std::optional<std::array<std::uint32_t, 3>> masks;
    bool topDown = false;
    std::uint32_t (*value)(const std::uint8_t* rgb) = nullptr; // the stored value of a pixel
    std::vector<tamblewick::test::BmpColour> palette;
};

std::vector<tamblewick::test::BmpColour> cubePalette()
{
    std::vector<tamblewick::test::BmpColour> palette;
    for (std::uint32_t i = 0; i < 252; ++i) {
        const std::uint32_t r = i / 42, g = i / 6 % 7, b = i % 6;
        palette.push_back({static_cast<std::uint8_t>(r * 51), static_cast<std::uint8_t>(g * 255 / 6),
                           static_cast<std::uint8_t>(b * 51)});
    }
    return palette;
}

std::vector<tamblewick::test::BmpColour> sixteenPalette()
{
    std::vector<tamblewick::test::BmpColour> palette;
    for (std::uint32_t i = 0; i < 16; ++i)
        palette.push_back({static_cast<std::uint8_t>(i & 8 ? 192 : 64),
                           static_cast<std::uint8_t>((i >> 1 & 3) * 64 + 32),
                           static_cast<std::uint8_t>(i & 1 ? 192 : 64)});
    return palette;
}

std::uint32_t rgb24(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
}
std::uint32_t rgbx32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1] << 16 | p[2] << 8);
}
std::uint32_t rgb555(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3);
}
std::uint32_t rgb565(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3);
}
std::uint32_t cube(const std::uint8_t* p)
{
    return cubeIndex(p);
}
std::uint32_t sixteen(const std::uint8_t* p)
{
    return sixteenIndex(p);
}
std::uint32_t bright(const std::uint8_t* p)
{
    return brightIndex(p);
}

std::optional<Kind> kindNamed(const std::string& name)
{
    const std::array<std::uint32_t, 3> standard32 = {0xFF0000, 0xFF00, 0xFF};
    const std::array<std::uint32_t, 3> masks565 = {0xF800, 0x07E0, 0x001F};
    if (name == "bgr24")
        return Kind{24, 40, 0, {}, false, rgb24, {}};
    if (name == "topdown24")
        return Kind{24, 40, 0, {}, true, rgb24, {}};
    if (name == "core24")
        return Kind{24, 12, 0, {}, false, rgb24, {}};
    if (name == "bgrx32")
        return Kind{32, 40, 0, {}, false, rgb24, {}};
    if (name == "bgrx32fields")
        return Kind{32, 40, 3, standard32, false, rgb24, {}};
    if (name == "rgbx32")
        return Kind{32, 40, 3, std::array<std::uint32_t, 3>{0xFF000000, 0xFF0000, 0xFF00}, false, rgbx32, {}};
    if (name == "rgb555")
        return Kind{16, 40, 0, {}, false, rgb555, {}};
    if (name == "rgb565")
        return Kind{16, 40, 3, masks565, false, rgb565, {}};
    if (name == "v5rgb565")
        return Kind{16, 124, 3, masks565, false, rgb565, {}};
    if (name == "pal8")
        return Kind{8, 40, 0, {}, false, cube, cubePalette()};
    if (name == "topdown8")
        return Kind{8, 40, 0, {}, true, cube, cubePalette()};
    if (name == "core8")
        return Kind{8, 12, 0, {}, false, cube, cubePalette()};
    if (name == "pal4")
        return Kind{4, 40, 0, {}, false, sixteen, sixteenPalette()};
    if (name == "pal1")
        return Kind{1, 40, 0, {}, false, bright, {{0, 0, 0}, {255, 255, 255}}};
    if (name == "rle8")
        return Kind{8, 40, 1, {}, false, cube, cubePalette()};
    if (name == "rle4")
        return Kind{4, 40, 2, {}, false, sixteen, sixteenPalette()};
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4 && argc != 5) {
        std::cerr << "Usage: bmp_variants KIND IN.ppm OUT.bmp [TWIN.bmp]\n";
        return 2;
    }
    if (std::string(argv[1]) == "twin" && argc == 4) {
        std::ifstream in(argv[2], std::ios::binary);
        const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return !file.empty() && writeFile(argv[3], twinOf(file)) ? 0 : 1;
    }
    const std::optional<Kind> kind = kindNamed(argv[1]);
    if (!kind) {
        std::cerr << argv[1] << ": not a kind this program writes\n";
        return 2;
    }
    Image image;
    if (!readPpm(argv[2], image)) {
        std::cerr << argv[2] << ": not a binary PPM with maxval 255\n";
        return 1;
    }

    tamblewick::test::BmpRecipe recipe;
    recipe.headerSize = kind->headerSize;
    recipe.width = image.width;
    recipe.height = image.height;
    recipe.topDown = kind->topDown;
    recipe.bitsPerPixel = kind->bits;
    recipe.compression = kind->compression;
    recipe.masks = kind->masks;
    recipe.palette = kind->palette;
    recipe.coloursUsed = kind->headerSize == 12 ? 0 : static_cast<std::uint32_t>(kind->palette.size());
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* in = image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3;
        std::vector<std::uint32_t> row;
        for (int x = 0; x < image.width; ++x, in += 3)
            row.push_back(kind->value(in));
        recipe.rows.push_back(std::move(row));
    }
    if (kind->compression == 1 || kind->compression == 2) {
        // Stored bottom row first, then an end of bitmap.
        for (auto row = recipe.rows.rbegin(); row != recipe.rows.rend(); ++row)
            encodeRunLengthRow(std::vector<std::uint8_t>(row->begin(), row->end()), kind->compression == 2,
                               recipe.rawPixels);
        recipe.rawPixels.push_back(0);
        recipe.rawPixels.push_back(1);
        recipe.rows.clear();
    }
    const std::vector<std::uint8_t> file = tamblewick::test::buildBmp(recipe);
    if (!writeFile(argv[3], file))
        return 1;
    return argc == 4 || writeFile(argv[4], twinOf(file)) ? 0 : 1;
}
