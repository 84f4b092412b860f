// A lower bound for a folder conversion: the least work that turns each 24-bit *.bmp file of
// SOURCE into the same JPEG file that tamblewick-cli writes, so that the CLI's time can be held
// against it. For each file, in name order:
//   - one read() of the whole file into a buffer made once for the largest file of the folder,
//     advised for huge pages and touched before the first file;
//   - every row handed to libjpeg-turbo in one jpeg_write_scanlines call, in place in that buffer
//     (blue, green, red as stored, bottom-up or top-down through the row pointers);
//   - the same settings as the CLI (float DCT, baseline, 2x2 chroma, standard tables, JFIF);
//   - the JPEG made in an output buffer made once, larger than any of the folder's JPEG files,
//     touched before the first file, and written with one write() to a new file in TARGET.
// Nothing else: no checks beyond the header fields it needs, no temporary file, no rename, no
// fsync. Files that are not 24-bit uncompressed are counted as not converted (exit status 1); the
// mixed folder is measured against its 24-bit twins.
//
// Usage: limit_loop [--encode-only | --halves] SOURCE TARGET [QUALITY [PART PARTS]]
// With PART and PARTS, only the files whose place in name order is PART modulo PARTS: PARTS
// copies started together are the limit at PARTS jobs. With --encode-only, every file is read
// before the clock starts and nothing is written: it prints the seconds that the encoding alone
// took, on pixels already in memory, which shows what reading and writing cost the loop.
// --halves is --encode-only with each picture cut in two at an MCU row near its middle and the two
// halves encoded at once on two threads as two separate JPEG files, not joined: the least that
// two threads on one picture can take, to hold the CLI's bands against.

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace {

std::uint32_t u32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t u16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Memory made once: 2 MiB aligned, advised for huge pages and touched, so that no file pays a
// page fault for it.
std::uint8_t* preparedBuffer(std::size_t size)
{
    constexpr std::size_t hugePage = std::size_t{2} << 20;
    size = (size + hugePage - 1) / hugePage * hugePage;
    void* memory = std::aligned_alloc(hugePage, size);
    if (memory == nullptr)
        return nullptr;
    ::madvise(memory, size, MADV_HUGEPAGE);
    std::memset(memory, 0, size);
    return static_cast<std::uint8_t*>(memory);
}

// The rows of one picture (or of part of it) as one JPEG file in `output`, with the CLI's
// settings. Returns its size, or 0 when it did not fit.
unsigned long encodeRows(jpeg_compress_struct& cinfo, JSAMPROW* rows, std::int32_t width, std::int32_t height,
                         int quality, std::uint8_t* output, std::size_t outputSize)
{
    unsigned char* jpeg = output;
    unsigned long jpegSize = outputSize;
    jpeg_mem_dest(&cinfo, &jpeg, &jpegSize);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    jpeg_write_scanlines(&cinfo, rows, static_cast<JDIMENSION>(height));
    jpeg_finish_compress(&cinfo);
    if (jpeg == output)
        return jpegSize;
    std::free(jpeg); // libjpeg had to grow the buffer: the estimate of its size was wrong
    return 0;
}

// The same with a compressor of its own, for a second thread.
void encodeRowsApart(JSAMPROW* rows, std::int32_t width, std::int32_t height, int quality, std::uint8_t* output,
                     std::size_t outputSize)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    encodeRows(cinfo, rows, width, height, quality, output, outputSize);
    jpeg_destroy_compress(&cinfo);
}

} // namespace

int main(int argc, char* argv[])
{
    const bool halves = argc > 1 && std::strcmp(argv[1], "--halves") == 0;
    const bool encodeOnly = halves || (argc > 1 && std::strcmp(argv[1], "--encode-only") == 0);
    if (encodeOnly) {
        --argc;
        ++argv;
    }
    if (argc != 3 && argc != 4 && argc != 6) {
        std::fprintf(stderr, "Usage: limit_loop [--encode-only | --halves] SOURCE TARGET [QUALITY [PART PARTS]]\n");
        return 2;
    }
    const std::string source = argv[1];
    const std::string target = argv[2];
    const int quality = argc > 3 ? std::atoi(argv[3]) : 50;
    const std::size_t part = argc > 5 ? std::strtoul(argv[4], nullptr, 10) : 0;
    const std::size_t parts = argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 1;

    std::vector<std::string> names;
    if (DIR* directory = ::opendir(source.c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".bmp") == 0)
                names.push_back(name);
        }
        ::closedir(directory);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> mine;
    std::size_t largest = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (parts == 0 || i % parts != part)
            continue;
        mine.push_back(names[i]);
        struct stat status {};
        if (::stat((source + "/" + names[i]).c_str(), &status) == 0)
            largest = std::max(largest, static_cast<std::size_t>(status.st_size));
    }

    std::uint8_t* file = preparedBuffer(largest + 1);
    // A 24-bit picture's JPEG at any quality the CLI takes stays well below its pixels' size; the
    // extra megabyte covers the headers of tiny pictures.
    const std::size_t outputSize = largest + (std::size_t{1} << 20);
    std::uint8_t* output = preparedBuffer(outputSize);
    if (file == nullptr || output == nullptr)
        return 3;
    std::vector<JSAMPROW> rows(65536);

    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    int failures = 0;
    // --encode-only: each file's bytes, read before the clock starts.
    std::vector<std::vector<std::uint8_t>> held;
    if (encodeOnly)
        for (const std::string& name : mine) {
            const int in = ::open((source + "/" + name).c_str(), O_RDONLY);
            std::vector<std::uint8_t> bytes(largest + 1);
            const ssize_t got = in < 0 ? -1 : ::read(in, bytes.data(), bytes.size());
            bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
            if (in >= 0)
                ::close(in);
            held.push_back(std::move(bytes));
        }
    timespec started{};
    ::clock_gettime(CLOCK_MONOTONIC, &started);
    for (std::size_t index = 0; index < mine.size(); ++index) {
        const std::string& name = mine[index];
        ssize_t got = -1;
        if (encodeOnly) {
            file = held[index].data();
            got = static_cast<ssize_t>(held[index].size());
        } else {
            const int in = ::open((source + "/" + name).c_str(), O_RDONLY);
            got = in < 0 ? -1 : ::read(in, file, largest + 1);
            if (in >= 0)
                ::close(in);
        }
        const std::uint8_t* header = file + 14;
        const bool usable =
            got >= 54 && file[0] == 'B' && file[1] == 'M' && u16(header + 14) == 24 && u32(header + 16) == 0;
        const auto width = static_cast<std::int32_t>(usable ? u32(header + 4) : 0);
        const auto signedHeight = static_cast<std::int32_t>(usable ? u32(header + 8) : 0);
        const std::int32_t height = signedHeight < 0 ? -signedHeight : signedHeight;
        const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
        const std::size_t offset = usable ? u32(file + 10) : 0;
        if (!usable || width <= 0 || height <= 0 || height > 65535
            || offset + stride * static_cast<std::size_t>(height) > static_cast<std::size_t>(got)) {
            std::fprintf(stderr, "%s: not converted\n", name.c_str());
            ++failures;
            continue;
        }
        for (std::int32_t y = 0; y < height; ++y) {
            const std::int32_t stored = signedHeight < 0 ? y : height - 1 - y;
            rows[static_cast<std::size_t>(y)] = file + offset + stride * static_cast<std::size_t>(stored);
        }

        const std::int32_t top = (height / 2 + 15) / 16 * 16;
        if (halves && top < height) {
            std::thread second(encodeRowsApart, rows.data() + top, width, height - top, quality,
                               output + outputSize / 2, outputSize / 2);
            encodeRows(cinfo, rows.data(), width, top, quality, output, outputSize / 2);
            second.join();
            continue;
        }

        const unsigned long jpegSize = encodeRows(cinfo, rows.data(), width, height, quality, output, outputSize);
        if (encodeOnly)
            continue;
        if (jpegSize == 0) {
            std::fprintf(stderr, "%s: the output buffer was too small\n", name.c_str());
            ++failures;
            continue;
        }
        const int out = ::open((target + "/" + name.substr(0, name.size() - 4) + ".jpg").c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool written = out >= 0 && ::write(out, output, jpegSize) == static_cast<ssize_t>(jpegSize);
        if (out < 0 || ::close(out) != 0 || !written)
            ++failures;
    }
    timespec finished{};
    ::clock_gettime(CLOCK_MONOTONIC, &finished);
    if (encodeOnly)
        std::printf("%.3f\n",
                    double(finished.tv_sec - started.tv_sec) + double(finished.tv_nsec - started.tv_nsec) / 1e9);
    jpeg_destroy_compress(&cinfo);
    return failures == 0 ? 0 : 1;
}
