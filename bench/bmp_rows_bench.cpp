// How fast the BMP reader turns a 1920x1080 picture of each stored kind into the blue, green, red
// rows the encoder takes: reading the file's headers, then every row through Bitmap::bgrRow.
// Output bytes per second are width * height * 3 per picture.

#include "support/bmp_builder.h"
#include "whole_picture/bitmap_reading.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using tamblewick::Bitmap;
using tamblewick::readBmp;
using tamblewick::test::BmpRecipe;
using tamblewick::test::buildBmp;

constexpr int width = 1920;
constexpr int height = 1080;

enum Kind { Bgr24, Bgr24TopDown, Bgrx32, Masked32, Rgb555, BitFields565, Pal8, Pal4, Pal1, RunLength8 };

int bitsOf(Kind kind)
{
    switch (kind) {
    case Bgr24:
    case Bgr24TopDown: return 24;
    case Bgrx32:
    case Masked32: return 32;
    case Rgb555:
    case BitFields565: return 16;
    case Pal8:
    case RunLength8: return 8;
    case Pal4: return 4;
    case Pal1: return 1;
    }
    return 24;
}

// Pixel bytes with some variety, so that no branch is always taken the same way.
std::vector<std::uint8_t> pixelData(Kind kind)
{
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245U + 12345U;
        return static_cast<std::uint8_t>(seed >> 16);
    };
    std::vector<std::uint8_t> data;
    if (kind == RunLength8) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width;) {
                const int run = std::min(1 + next() % 40, width - x);
                data.push_back(static_cast<std::uint8_t>(run));
                data.push_back(next());
                x += run;
            }
            data.push_back(0);
            data.push_back(0);
        }
        data.push_back(0);
        data.push_back(1);
        return data;
    }
    const std::size_t stride = (static_cast<std::size_t>(width) * bitsOf(kind) + 31) / 32 * 4;
    data.resize(stride * height);
    for (std::uint8_t& byte : data)
        byte = next();
    return data;
}

std::vector<std::uint8_t> fileOf(Kind kind)
{
    BmpRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.topDown = kind == Bgr24TopDown;
    recipe.bitsPerPixel = static_cast<std::uint16_t>(bitsOf(kind));
    recipe.compression = kind == RunLength8 ? 1 : 0;
    if (kind == Masked32) {
        recipe.compression = 3;
        recipe.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
    } else if (kind == BitFields565) {
        recipe.compression = 3;
        recipe.masks = {0xF800, 0x07E0, 0x001F};
    }
    const std::uint32_t colours = recipe.bitsPerPixel <= 8 ? 1U << recipe.bitsPerPixel : 0;
    for (std::uint32_t i = 0; i < colours; ++i) {
        const std::uint32_t value = i * 0x010203U;
        recipe.palette.push_back({static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                                  static_cast<std::uint8_t>(value)});
    }
    recipe.rawPixels = pixelData(kind);
    return buildBmp(recipe);
}

// Reading the file and handing out every row, as one conversion does.
void readAndWalk(benchmark::State& state)
{
    const std::vector<std::uint8_t> file = fileOf(static_cast<Kind>(state.range(0)));
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(width) * 3);
    for (auto _ : state) {
        const Bitmap bitmap = readBmp(file);
        for (int y = 0; y < height; ++y)
            benchmark::DoNotOptimize(bitmap.bgrRow(y, scratch.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * width * height * 3);
}

// Rows alone, the part the encoder waits on for each picture.
void walkRows(benchmark::State& state)
{
    const Bitmap bitmap = readBmp(fileOf(static_cast<Kind>(state.range(0))));
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(width) * 3);
    for (auto _ : state) {
        for (int y = 0; y < height; ++y)
            benchmark::DoNotOptimize(bitmap.bgrRow(y, scratch.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * width * height * 3);
}

void kinds(benchmark::internal::Benchmark* bench)
{
    bench->ArgName("kind");
    for (int kind = Bgr24; kind <= RunLength8; ++kind)
        bench->Arg(kind);
}

} // namespace

BENCHMARK(readAndWalk)->Apply(kinds)->Unit(benchmark::kMicrosecond);
BENCHMARK(walkRows)->Apply(kinds)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
