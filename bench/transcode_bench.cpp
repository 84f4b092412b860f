// Transcoding a bitmap file against what libjpeg-turbo alone takes to encode the same pixels
// from memory with the same settings. Goal: a 24-bit file costs at most 1.10 times the encoder
// alone; 8-bit and run-length files add at most 15% for their decoding.
//
// The 24-bit files compare with encoderAlone of their size (the same photo pixels); each 8-bit and
// run-length file with encoderAloneOnFile of its own name, as a palette picture encodes at its own
// speed. transcodeFileFreshBuffers against transcodeFile shows what keeping the buffers saves, and
// touchFreshMemory what huge page advice saves on memory touched for the first time.
//
// Run: build/bin/transcode_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// (the files go to $TMPDIR or /tmp), and compare medians of the CPU column on a shared machine: the
// wall-clock one counts time other programs had the CPU.

#include "conversion/bmp/bitmap.h"
#include "conversion/transcoding/picture_holder.h"
#include "conversion/transcoding/picture_loader.h"
#include "conversion/transcoding/transcoder.h"
#include "platform/huge_pages.h"
#include "support/bmp_builder.h"
#include "whole_picture/picture_loading.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace {

namespace fs = std::filesystem;
using tamblewick::PictureHolder;
using tamblewick::Transcoder;

constexpr int kQuality = 90;

// Smooth gradients with a little noise, rows top first, blue, green, red.
std::vector<std::uint8_t> photoPixels(int width, int height)
{
    std::vector<std::uint8_t> bgr(std::size_t(width) * std::size_t(height) * 3);
    std::uint32_t state = 12345;
    std::size_t i = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            const double channels[3] = {30 + 180 * v, 128 + 100 * std::sin(7 * u + 4 * v), 220 - 160 * u};
            for (const double c : channels) {
                state = state * 1664525u + 1013904223u;
                bgr[i++] = std::uint8_t(std::clamp(int(c) + int(state >> 29) - 4, 0, 255));
            }
        }
    return bgr;
}

// Palette indices of a smooth picture, in runs of a few pixels as dithered scans have.
std::vector<std::uint8_t> photoIndices(int width, int height)
{
    std::vector<std::uint8_t> indices(std::size_t(width) * std::size_t(height));
    std::uint32_t state = 777;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = (state >> 28) == 0 ? 1 : 0;
            indices[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                std::uint8_t((x * 200 / width + y * 55 / height + noise) & 0xFF);
        }
    return indices;
}

// A bitmap file of the given pixel bytes (bottom row first); 8-bit pictures get a 256-entry table.
std::vector<std::uint8_t> bmpFile(int width, int height, int bits, std::uint32_t compression,
                                  std::vector<std::uint8_t> pixels)
{
    tamblewick::test::BmpRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.bitsPerPixel = std::uint16_t(bits);
    recipe.compression = compression;
    if (bits == 8) {
        recipe.coloursUsed = 256;
        for (std::uint32_t i = 0; i < 256; ++i)
            recipe.palette.push_back({std::uint8_t(i * 3 / 4), std::uint8_t(255 - i / 2), std::uint8_t(i)});
    }
    recipe.rawPixels = std::move(pixels);
    return tamblewick::test::buildBmp(recipe);
}

std::vector<std::uint8_t> bmp24(int width, int height)
{
    const std::vector<std::uint8_t> bgr = photoPixels(width, height);
    const std::size_t stride = (std::size_t(width) * 3 + 3) & ~std::size_t{3};
    std::vector<std::uint8_t> pixels;
    pixels.reserve(stride * std::size_t(height));
    for (int y = height - 1; y >= 0; --y) {
        const auto row = bgr.begin() + std::ptrdiff_t(std::size_t(y) * std::size_t(width) * 3);
        pixels.insert(pixels.end(), row, row + width * 3);
        pixels.insert(pixels.end(), stride - std::size_t(width) * 3, 0);
    }
    return bmpFile(width, height, 24, 0, std::move(pixels));
}

std::vector<std::uint8_t> bmp8(int width, int height, bool runLength)
{
    const std::vector<std::uint8_t> indices = photoIndices(width, height);
    std::vector<std::uint8_t> pixels;
    for (int y = height - 1; y >= 0; --y) {
        const std::uint8_t* row = indices.data() + std::size_t(y) * std::size_t(width);
        if (!runLength) {
            pixels.insert(pixels.end(), row, row + width);
            pixels.insert(pixels.end(), std::size_t((4 - width % 4) % 4), 0);
            continue;
        }
        for (int x = 0; x < width;) {
            int run = 1;
            while (x + run < width && run < 255 && row[x + run] == row[x])
                ++run;
            pixels.insert(pixels.end(), {std::uint8_t(run), row[x]});
            x += run;
        }
        pixels.insert(pixels.end(), {0, std::uint8_t(y == 0 ? 1 : 0)});
    }
    return bmpFile(width, height, 8, runLength ? 1 : 0, std::move(pixels));
}

struct Sample {
    const char* name;
    int width;
    int height;
    int kind; // 24, 8, or 1 for run-length 8-bit
};

constexpr Sample kSamples[] = {
    {"rgb24_1920x1080.bmp", 1920, 1080, 24}, {"rgb24_8000x6000.bmp", 8000, 6000, 24},
    {"pal8_1920x1080.bmp", 1920, 1080, 8},   {"pal8_8000x6000.bmp", 8000, 6000, 8},
    {"rle8_1920x1080.bmp", 1920, 1080, 1},   {"rle8_8000x6000.bmp", 8000, 6000, 1},
};

// Source files made once per run in a folder of their own; the current directory is moved there,
// as a conversion run does.
class Workspace {
public:
    static Workspace& get()
    {
        static Workspace workspace;
        return workspace;
    }
    std::string outputFolder() const { return (root_ / "out").string(); }
    ~Workspace() { fs::remove_all(root_); }

private:
    Workspace()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp ? tmp : "/tmp") + "/transcode_bench.XXXXXX";
        root_ = ::mkdtemp(pattern.data());
        fs::create_directory(root_ / "out");
        for (const Sample& sample : kSamples) {
            const std::vector<std::uint8_t> bytes = sample.kind == 24
                ? bmp24(sample.width, sample.height)
                : bmp8(sample.width, sample.height, sample.kind == 1);
            std::ofstream(root_ / sample.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        fs::current_path(root_);
    }
    fs::path root_;
};

// Peak resident memory from here on: Linux resets the high-water mark on writing 5 to clear_refs.
void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void reportPeakMemory(benchmark::State& state)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            state.counters["peak_rss_MiB"] = std::stod(line.substr(6)) / 1024.0;
}

// libjpeg-turbo alone on packed rows (top row first, blue, green, red) already in memory, with the
// same settings: every row handed over in one call, into an output buffer made once, larger than
// any JPEG of these pixels, touched before the timing and reused by every iteration.
void encodeAlone(benchmark::State& state, const std::vector<std::uint8_t>& bgr, int width, int height)
{
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = const_cast<JSAMPROW>(bgr.data() + y * std::size_t(width) * 3);
    std::vector<unsigned char> output;
    tamblewick::reserveAdvised(output, bgr.size() + (1U << 20));
    output.resize(output.capacity(), 0);
    resetPeakMemory();
    for (auto _ : state) {
        jpeg_compress_struct cinfo{};
        jpeg_error_mgr errors{};
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_compress(&cinfo);
        unsigned char* out = output.data();
        unsigned long size = output.size();
        jpeg_mem_dest(&cinfo, &out, &size);
        cinfo.image_width = JDIMENSION(width);
        cinfo.image_height = JDIMENSION(height);
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&cinfo);
        cinfo.dct_method = JDCT_FLOAT;
        jpeg_set_quality(&cinfo, kQuality, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        jpeg_write_scanlines(&cinfo, rows.data(), JDIMENSION(height));
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        benchmark::DoNotOptimize(size);
        if (out != output.data()) { // never, as the buffer is larger than the pixels
            std::free(out);
            state.SkipWithError("the output buffer was too small");
        }
    }
    reportPeakMemory(state);
}

void encoderAlone(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    encodeAlone(state, photoPixels(width, height), width, height);
}

// The encoder alone on the very pixels that a sample file decodes to: the yardstick for that file,
// as a palette picture compresses faster or slower than a photograph of the same size.
void encoderAloneOnFile(benchmark::State& state, const char* name)
{
    Workspace::get();
    PictureHolder holder;
    const tamblewick::Bitmap bitmap = tamblewick::loadPicture(name, holder);
    const int width = bitmap.width(), height = bitmap.height();
    const std::size_t rowBytes = std::size_t(width) * 3;
    std::vector<std::uint8_t> bgr(rowBytes * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* target = bgr.data() + std::size_t(y) * rowBytes;
        const std::uint8_t* row = bitmap.bgrRow(y, target);
        if (row != target)
            std::copy(row, row + rowBytes, target);
    }
    encodeAlone(state, bgr, width, height);
}

// The whole step on one file: read, decode, encode, write the JPEG file. One Transcoder serves
// every iteration, as one serves a whole run.
void transcodeFile(benchmark::State& state, const char* name)
{
    Workspace& workspace = Workspace::get();
    Transcoder transcoder;
    PictureHolder holder;
    resetPeakMemory();
    for (auto _ : state)
        transcoder.prepare(name, std::string(workspace.outputFolder()), kQuality, holder).commit();
    reportPeakMemory(state);
}

// A new Transcoder per file: what keeping the buffers saves.
void transcodeFileFreshBuffers(benchmark::State& state, const char* name)
{
    Workspace& workspace = Workspace::get();
    PictureHolder holder;
    for (auto _ : state) {
        Transcoder transcoder;
        transcoder.prepare(name, std::string(workspace.outputFolder()), kQuality, holder).commit();
    }
}

// Fresh memory of a 8000x6000 picture's size, touched once, with and without huge page advice.
void touchFreshMemory(benchmark::State& state)
{
    const bool advised = state.range(0) != 0;
    const std::size_t size = std::size_t{8000} * 6000 * 3;
    for (auto _ : state) {
        std::vector<std::uint8_t> buffer;
        if (advised)
            tamblewick::reserveAdvised(buffer, size);
        else
            buffer.reserve(size);
        buffer.resize(size);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetLabel(advised ? "huge pages advised" : "ordinary pages");
}

} // namespace

BENCHMARK(encoderAlone)->Args({1920, 1080})->Args({8000, 6000})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encoderAloneOnFile, pal8_1920x1080, "pal8_1920x1080.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encoderAloneOnFile, pal8_8000x6000, "pal8_8000x6000.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encoderAloneOnFile, rle8_1920x1080, "rle8_1920x1080.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encoderAloneOnFile, rle8_8000x6000, "rle8_8000x6000.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(transcodeFile, rgb24_1920x1080, "rgb24_1920x1080.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(transcodeFile, rgb24_8000x6000, "rgb24_8000x6000.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(transcodeFile, pal8_1920x1080, "pal8_1920x1080.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(transcodeFile, pal8_8000x6000, "pal8_8000x6000.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(transcodeFile, rle8_1920x1080, "rle8_1920x1080.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(transcodeFile, rle8_8000x6000, "rle8_8000x6000.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(transcodeFileFreshBuffers, rgb24_8000x6000, "rgb24_8000x6000.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK(touchFreshMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
