// The practical limit of a folder conversion: every *.bmp file of SOURCE is read whole into
// memory, its rows go straight to libjpeg-turbo with the settings tamblewick-cli uses (float DCT,
// baseline, 2x2 chroma, standard tables, blue-green-red input), and the JPEG is written with one
// write into TARGET. 24-bit rows are handed over in place; other depths are widened row by row.
// No checks beyond what the loop needs: it is a yardstick, not a converter.
//
// Usage: limit_loop SOURCE TARGET [QUALITY]

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

bool readWhole(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    struct stat status {};
    ::fstat(fd, &status);
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return done == bytes.size();
}

bool writeWhole(const std::string& path, const unsigned char* data, unsigned long size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
    return ::close(fd) == 0 && written;
}

// A decoded picture: either rows in the file (24-bit), or widened blue-green-red rows.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<const std::uint8_t*> rows; // top row first
    std::vector<std::uint8_t> widened;
};

int maskShift(std::uint32_t mask)
{
    int shift = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask)
{
    if (!mask)
        return 0;
    const std::uint32_t value = (pixel & mask) >> maskShift(mask);
    const std::uint32_t maximum = mask >> maskShift(mask);
    return static_cast<std::uint8_t>((value * 255u + maximum / 2) / maximum);
}

void decodeRle8(const std::uint8_t* data, const std::uint8_t* end, int width, int height, std::vector<std::uint8_t>& indices)
{
    indices.assign(static_cast<std::size_t>(width) * height, 0);
    int x = 0;
    int y = 0; // in file order (bottom row first)
    while (data + 1 < end && y < height) {
        const int count = data[0];
        const int value = data[1];
        data += 2;
        if (count > 0) {
            for (int i = 0; i < count && x < width; ++i)
                indices[static_cast<std::size_t>(y) * width + x++] = static_cast<std::uint8_t>(value);
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (data + 1 >= end)
                break;
            x += data[0];
            y += data[1];
            data += 2;
        } else {
            for (int i = 0; i < value && data < end; ++i, ++data)
                if (x < width)
                    indices[static_cast<std::size_t>(y) * width + x++] = *data;
            if (value & 1)
                ++data;
        }
    }
}

bool decode(const std::vector<std::uint8_t>& file, Picture& picture)
{
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M')
        return false;
    const std::uint8_t* header = file.data() + 14;
    const std::uint32_t headerSize = u32(header);
    const int width = static_cast<int>(u32(header + 4));
    const int signedHeight = static_cast<int>(u32(header + 8));
    const int bits = u16(header + 14);
    const std::uint32_t compression = u32(header + 16);
    const bool topDown = signedHeight < 0;
    const int height = topDown ? -signedHeight : signedHeight;
    const std::uint8_t* pixels = file.data() + u32(file.data() + 10);
    const std::uint8_t* end = file.data() + file.size();
    picture.width = width;
    picture.height = height;
    picture.rows.resize(static_cast<std::size_t>(height));
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    const auto storedRow = [&](int y) { return pixels + stride * static_cast<std::size_t>(topDown ? y : height - 1 - y); };

    if (bits == 24 && compression == 0) {
        for (int y = 0; y < height; ++y)
            picture.rows[static_cast<std::size_t>(y)] = storedRow(y);
        return true;
    }

    const std::uint8_t* palette = header + headerSize;
    const std::size_t bgrStride = static_cast<std::size_t>(width) * 3;
    picture.widened.resize(bgrStride * static_cast<std::size_t>(height));
    std::vector<std::uint8_t> indices;
    if (compression == 1)
        decodeRle8(pixels, end, width, height, indices);

    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bits == 32)
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    if (compression == 3) {
        const std::uint8_t* m = headerSize >= 52 ? header + 40 : header + headerSize;
        masks[0] = u32(m), masks[1] = u32(m + 4), masks[2] = u32(m + 8);
    }
    // Each depth widened the quickest plain way: a table for 16-bit pixels, a byte copy for
    // 32-bit ones in the usual layout, the colour table for 8-bit ones.
    std::vector<std::uint8_t> table16;
    if (bits == 16) {
        table16.resize(65536 * 3);
        for (std::uint32_t pixel = 0; pixel < 65536; ++pixel) {
            table16[pixel * 3] = channel(pixel, masks[2]);
            table16[pixel * 3 + 1] = channel(pixel, masks[1]);
            table16[pixel * 3 + 2] = channel(pixel, masks[0]);
        }
    }
    const bool plain32 = bits == 32 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = picture.widened.data() + bgrStride * static_cast<std::size_t>(y);
        picture.rows[static_cast<std::size_t>(y)] = out;
        const std::uint8_t* in = compression == 1
                                     ? indices.data() + static_cast<std::size_t>(height - 1 - y) * width
                                     : storedRow(y);
        for (int x = 0; x < width; ++x, out += 3) {
            if (bits == 8) {
                std::memcpy(out, palette + 4 * in[x], 3);
            } else if (bits == 16) {
                std::memcpy(out, table16.data() + 3 * u16(in + 2 * x), 3);
            } else if (plain32) {
                std::memcpy(out, in + 4 * x, 3);
            } else {
                const std::uint32_t pixel = u32(in + 4 * x);
                out[0] = channel(pixel, masks[2]);
                out[1] = channel(pixel, masks[1]);
                out[2] = channel(pixel, masks[0]);
            }
        }
    }
    return bits == 8 || bits == 16 || bits == 32;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "Usage: %s SOURCE TARGET [QUALITY]\n", argv[0]);
        return 2;
    }
    const std::string source = argv[1];
    const std::string target = argv[2];
    const int quality = argc > 3 ? std::atoi(argv[3]) : 50;

    std::vector<std::string> names;
    if (DIR* directory = ::opendir(source.c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".bmp") == 0)
                names.push_back(name);
        }
        ::closedir(directory);
    }

    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    std::vector<std::uint8_t> file;
    Picture picture;
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    int failures = 0;
    for (const auto& name : names) {
        if (!readWhole(source + "/" + name, file) || !decode(file, picture)) {
            std::fprintf(stderr, "%s: not converted\n", name.c_str());
            ++failures;
            continue;
        }
        jpeg_mem_dest(&cinfo, &jpeg, &jpegSize);
        cinfo.image_width = static_cast<JDIMENSION>(picture.width);
        cinfo.image_height = static_cast<JDIMENSION>(picture.height);
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&cinfo);
        cinfo.dct_method = JDCT_FLOAT;
        jpeg_set_quality(&cinfo, quality, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            auto row = const_cast<JSAMPROW>(picture.rows[cinfo.next_scanline]);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        if (!writeWhole(target + "/" + name.substr(0, name.size() - 4) + ".jpg", jpeg, jpegSize))
            ++failures;
    }
    jpeg_destroy_compress(&cinfo);
    std::free(jpeg);
    return failures == 0 ? 0 : 1;
}
