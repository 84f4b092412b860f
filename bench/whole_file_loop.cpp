// The yardstick of a folder conversion at any number of jobs: the plainest loop that turns every
// 24-bit *.bmp file of SOURCE into the JPEG file tamblewick-cli writes for it, in no set order.
// JOBS threads each take the next file from one shared counter and, for each file:
//   - read it whole (open, fstat, read, close) into a buffer of the thread's own, reused and grown
//     only for a larger file;
//   - hand every row to libjpeg-turbo in one jpeg_write_scanlines call, in place in that buffer
//     (blue, green, red as stored, bottom-up or top-down through the row pointers);
//   - make the JPEG in memory with the CLI's default settings (through the same setting function)
//     in a reused output buffer;
//   - write it under its final name with open, write, close: no temporary file, no rename, no fsync.
// Files that are not 24-bit uncompressed are counted as not converted (exit status 1).
//
// Usage: whole_file_loop SOURCE TARGET [QUALITY [JOBS]]   (QUALITY 50, JOBS 1 unless given)

#include "conversion/jpeg/jpeg_settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

struct Folder {
    std::string source;
    std::string target;
    std::vector<std::string> names;
    int quality = 50;
    std::atomic<std::size_t> next{0};
    std::atomic<int> failures{0};
};

std::vector<std::string> bitmapNames(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* directory = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".bmp") == 0)
                names.push_back(name);
        }
        ::closedir(directory);
    }
    return names;
}

bool readWhole(const std::string& path, std::vector<std::uint8_t>& buffer, std::size_t& size)
{
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat status {};
    bool ok = ::fstat(in, &status) == 0;
    size = ok ? static_cast<std::size_t>(status.st_size) : 0;
    if (ok && buffer.size() < size)
        buffer.resize(size);
    ok = ok && ::read(in, buffer.data(), size) == static_cast<ssize_t>(size);
    return ::close(in) == 0 && ok;
}

bool writeWhole(const std::string& path, const std::uint8_t* bytes, std::size_t size)
{
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        return false;
    const bool written = ::write(out, bytes, size) == static_cast<ssize_t>(size);
    return ::close(out) == 0 && written;
}

// One file, start to end; false when it was not converted.
bool convert(Folder& folder, const std::string& name, jpeg_compress_struct& cinfo, std::vector<std::uint8_t>& file,
             std::vector<std::uint8_t>& output, std::vector<JSAMPROW>& rows)
{
    std::size_t got = 0;
    if (!readWhole(folder.source + "/" + name, file, got))
        return false;
    const std::uint8_t* header = file.data() + 14;
    const bool usable =
        got >= 54 && file[0] == 'B' && file[1] == 'M' && u16(header + 14) == 24 && u32(header + 16) == 0;
    if (!usable)
        return false;
    const auto width = static_cast<std::int32_t>(u32(header + 4));
    const auto signedHeight = static_cast<std::int32_t>(u32(header + 8));
    const std::int32_t height = signedHeight < 0 ? -signedHeight : signedHeight;
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    const std::size_t offset = u32(file.data() + 10);
    if (width <= 0 || height <= 0 || height > 65535 || offset + stride * static_cast<std::size_t>(height) > got)
        return false;
    rows.resize(static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y) {
        const std::int32_t stored = signedHeight < 0 ? y : height - 1 - y;
        rows[static_cast<std::size_t>(y)] = file.data() + offset + stride * static_cast<std::size_t>(stored);
    }

    // A JPEG at the qualities measured stays below its 24-bit pixels; libjpeg grows the buffer
    // with malloc where it does not.
    if (output.size() < got + 4096)
        output.resize(got + 4096);
    unsigned char* jpeg = output.data();
    unsigned long jpegSize = output.size();
    jpeg_mem_dest(&cinfo, &jpeg, &jpegSize);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    tamblewick::JpegSettings settings;
    settings.quality = folder.quality;
    tamblewick::applyJpegSettings(cinfo, settings);
    jpeg_start_compress(&cinfo, TRUE);
    jpeg_write_scanlines(&cinfo, rows.data(), static_cast<JDIMENSION>(height));
    jpeg_finish_compress(&cinfo);
    const bool written = writeWhole(folder.target + "/" + name.substr(0, name.size() - 4) + ".jpg", jpeg, jpegSize);
    if (jpeg != output.data())
        std::free(jpeg);
    return written;
}

void work(Folder& folder)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    std::vector<std::uint8_t> file;
    std::vector<std::uint8_t> output;
    std::vector<JSAMPROW> rows;
    for (std::size_t i = folder.next++; i < folder.names.size(); i = folder.next++) {
        if (!convert(folder, folder.names[i], cinfo, file, output, rows)) {
            std::fprintf(stderr, "%s: not converted\n", folder.names[i].c_str());
            ++folder.failures;
        }
    }
    jpeg_destroy_compress(&cinfo);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "Usage: whole_file_loop SOURCE TARGET [QUALITY [JOBS]]\n");
        return 2;
    }
    Folder folder;
    folder.source = argv[1];
    folder.target = argv[2];
    folder.quality = argc > 3 ? std::atoi(argv[3]) : 50;
    const int jobs = argc > 4 ? std::atoi(argv[4]) : 1;
    if (jobs < 1 || folder.quality < 1 || folder.quality > 100) {
        std::fprintf(stderr, "whole_file_loop: QUALITY is 1 to 100, JOBS at least 1\n");
        return 2;
    }
    folder.names = bitmapNames(folder.source);

    std::vector<std::thread> helpers;
    for (int job = 1; job < jobs; ++job)
        helpers.emplace_back(work, std::ref(folder));
    work(folder);
    for (std::thread& helper : helpers)
        helper.join();
    return folder.failures == 0 ? 0 : 1;
}
