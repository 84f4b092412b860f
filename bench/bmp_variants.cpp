// Writes a binary PPM picture (P6, maxval 255) as a Windows bitmap of one of the kinds the
// benchmark's mixed folder holds, so that every kind has the same photographic content.
//
// Usage: bmp_variants KIND IN.ppm OUT.bmp [TWIN.bmp]
//   KIND: bgr24 (bottom row first), topdown24, pal8 (a 6x7x6 colour cube), rle8 (the same,
//         run-length coded), rgb555 (16 bits), bgrx32 (32 bits)
//   TWIN.bmp: also the pixels OUT.bmp holds, as read back, in a 24-bit file stored bottom row
//         first; encoding it gives the same JPEG as encoding OUT.bmp, from the simplest layout.

#include "conversion/whole_picture/bitmap_reading.h"
#include "support/bmp_builder.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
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

// One row of palette indices as RLE8: runs of equal bytes, other stretches in absolute mode.
void encodeRle8Row(const std::vector<std::uint8_t>& row, std::vector<std::uint8_t>& out)
{
    std::size_t x = 0;
    while (x < row.size()) {
        std::size_t run = 1;
        while (x + run < row.size() && run < 255 && row[x + run] == row[x])
            ++run;
        if (run >= 3 || row.size() - x < 3) {
            out.push_back(static_cast<std::uint8_t>(run));
            out.push_back(row[x]);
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
        if (literal < 3) { // absolute mode needs at least 3 bytes
            out.push_back(1);
            out.push_back(row[x]);
            ++x;
            continue;
        }
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(literal));
        out.insert(out.end(), row.begin() + static_cast<long>(x), row.begin() + static_cast<long>(x + literal));
        if (literal & 1)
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

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4 && argc != 5) {
        std::cerr << "Usage: bmp_variants KIND IN.ppm OUT.bmp [TWIN.bmp]\n";
        return 2;
    }
    const std::string kind = argv[1];
    Image image;
    if (!readPpm(argv[2], image)) {
        std::cerr << argv[2] << ": not a binary PPM with maxval 255\n";
        return 1;
    }
    const int bits = kind == "pal8" || kind == "rle8" ? 8 : kind == "rgb555" ? 16 : kind == "bgrx32" ? 32 : 24;
    const bool topDown = kind == "topdown24";
    const bool palette = bits == 8;
    const std::size_t stride = (static_cast<std::size_t>(image.width) * bits + 31) / 32 * 4;

    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> indexRow(static_cast<std::size_t>(image.width));
    for (int i = 0; i < image.height; ++i) {
        const int y = topDown ? i : image.height - 1 - i;
        const std::uint8_t* in = image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3;
        std::vector<std::uint8_t> row;
        for (int x = 0; x < image.width; ++x, in += 3) {
            if (palette) {
                indexRow[static_cast<std::size_t>(x)] = cubeIndex(in);
                row.push_back(indexRow[static_cast<std::size_t>(x)]);
            } else if (bits == 16) {
                const auto value = static_cast<std::uint32_t>(((in[0] >> 3) << 10) | ((in[1] >> 3) << 5) | (in[2] >> 3));
                row.insert(row.end(), {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
            } else {
                row.insert(row.end(), {in[2], in[1], in[0]});
                if (bits == 32)
                    row.push_back(0);
            }
        }
        if (kind == "rle8") {
            encodeRle8Row(indexRow, pixels);
            continue;
        }
        row.resize(stride, 0);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    if (kind == "rle8") {
        pixels.push_back(0);
        pixels.push_back(1); // end of bitmap
    }

    tamblewick::test::BmpRecipe recipe;
    recipe.width = image.width;
    recipe.height = image.height;
    recipe.topDown = topDown;
    recipe.bitsPerPixel = static_cast<std::uint16_t>(bits);
    recipe.compression = kind == "rle8" ? 1 : 0;
    recipe.coloursUsed = palette ? 252 : 0;
    for (std::uint32_t i = 0; palette && i < 252; ++i) {
        const std::uint32_t r = i / 42, g = i / 6 % 7, b = i % 6;
        recipe.palette.push_back({static_cast<std::uint8_t>(r * 51), static_cast<std::uint8_t>(g * 255 / 6),
                                  static_cast<std::uint8_t>(b * 51)});
    }
    recipe.rawPixels = std::move(pixels);
    const std::vector<std::uint8_t> file = tamblewick::test::buildBmp(recipe);
    if (!writeFile(argv[3], file))
        return 1;
    return argc == 4 || writeFile(argv[4], twinOf(file)) ? 0 : 1;
}
