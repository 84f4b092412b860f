/*
 * Computes repeatable test pictures from the position and the seed alone, and moves pixels and
 * bytes between memory and files. photoLikeBgr is the one source of the synthetic pixels: the
 * bitmap and the packed rows are made from its buffer, so the same size and seed describe the same
 * picture in each form. That buffer has no padding between rows.
 */
#include "photo_pixels.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

namespace tamblewick::test {

std::vector<std::uint8_t> photoLikeBgr(int width, int height, std::uint32_t seed)
{
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    std::uint32_t state = seed * 2654435761u + 1;
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // u and v run from 0 to 1 across the picture; the max keeps a side of one pixel from
            // dividing by zero.
            const double u = static_cast<double>(x) / std::max(1, width - 1);
            const double v = static_cast<double>(y) / std::max(1, height - 1);
            const double shade = 0.5 + 0.5 * std::sin(6.0 * u + 3.0 * v);
            // In the buffer's order: blue 40 to 190, green 60 to 180, red 200 down to 50. With the
            // noise added, the values stay well inside a byte.
            const double base[3] = {40 + 150 * v, 60 + 120 * shade, 200 - 150 * u};
            for (double channel : base) {
                state = state * 1664525u + 1013904223u; // a few levels of noise, like a sensor's
                // The top three bits give 0 to 7, so the noise is -4 to 3. The low bits of such a
                // generator repeat after short periods and would show as a pattern.
                const int noise = static_cast<int>(state >> 29) - 4;
                bgr[i++] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(channel) + noise, 0, 255));
            }
        }
    }
    return bgr;
}

Bitmap photoLikeBitmap(int width, int height, std::uint32_t seed)
{
    return Bitmap::fromBgr24(width, height, photoLikeBgr(width, height, seed));
}

std::vector<std::vector<std::uint32_t>> photoLikeRgbRows(int width, int height, std::uint32_t seed)
{
    const std::vector<std::uint8_t> bgr = photoLikeBgr(width, height, seed);
    std::vector<std::vector<std::uint32_t>> rows;
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint32_t> row;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = bgr.data()
                + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
            // Bytes 0x10, 0x20, 0x30 in the buffer become 0x302010.
            row.push_back(static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0]);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void writePpm(const std::filesystem::path& path, const Bitmap& bitmap)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << bitmap.width() << ' ' << bitmap.height() << "\n255\n";
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            const auto bgr = bitmap.pixelBgr(x, y);
            const char rgb[3] = {static_cast<char>(bgr[2]), static_cast<char>(bgr[1]), static_cast<char>(bgr[0])};
            out.write(rgb, 3);
        }
    // A stream stays failed once it has failed, so a file that could not be opened is noticed here
    // too.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened throws, while an empty one gives an empty vector.
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace tamblewick::test
