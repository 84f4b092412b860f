#include "conversion/bmp/bmp_reader.h"

#include "conversion/bmp/bmp_bitmap_data.h"
#include "conversion/bmp/bmp_header.h"
#include "conversion/bmp/pixel_widening_simd.h"
#include "conversion/pixels/memory_budget.h"
#include "errors/errors.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace tamblewick {

namespace {

struct PixelPlacement {
    std::size_t start = 0; // where the pixel data begin
    std::size_t colourTableBytes = 0; // the colour table's bytes in the file, from the headers' end
};

std::size_t colourTableEntries(const BmpHeader& header)
{
    if (!header.core && header.coloursUsed != 0)
        return header.coloursUsed;
    return header.bitsPerPixel <= 8 ? std::size_t{1} << header.bitsPerPixel : 0;
}

// The length of the pixel data: the header's image size, or rows of whole 32-bit words.
std::uint64_t declaredPixelBytes(const BmpHeader& header, std::uint64_t stride)
{
    if (header.imageSize != 0)
        return header.imageSize;
    std::uint64_t bytes = 0;
    return multiplyFits(stride, static_cast<std::uint64_t>(header.height), bytes)
        ? bytes
        : std::numeric_limits<std::uint64_t>::max();
}

// Where the pixels begin, from the header and the file's length alone (never from what lies after
// the pixels, so that bytes appended to a file change nothing): at the header's offset when it lies
// at or past the end of the colour table and inside the file, for writers leave gaps there; inside
// the table, at the offset too, the table being shorter than declared; at 0, inside the headers
// or at or past the end of the file, the offset says nothing, and the pixels follow the table,
// which must then be in the file.
PixelPlacement placePixels(const BmpHeader& header, std::uint64_t fileSize)
{
    const std::size_t tableBytes = colourTableEntries(header) * (header.core ? 3 : 4);
    const std::uint64_t tableEnd = header.headersEnd + tableBytes;
    const std::uint64_t offset = header.pixelOffsetField;
    if (offset >= header.headersEnd && offset < fileSize)
        return {static_cast<std::size_t>(offset),
                static_cast<std::size_t>(std::min<std::uint64_t>(tableBytes, offset - header.headersEnd))};
    if (tableEnd > fileSize) // the headers' reader made sure they are in the file
        throw EReadError();
    return {static_cast<std::size_t>(tableEnd), tableBytes};
}

void readColourTable(std::span<const std::uint8_t> table, bool core, Bitmap::Data& data)
{
    const std::size_t entrySize = core ? 3 : 4;
    const std::size_t entries = std::min<std::size_t>(table.size() / entrySize, data.palette.size());
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint8_t* entry = table.data() + i * entrySize;
        data.palette[i] = {entry[0], entry[1], entry[2]};
        data.widePalette[i] = {entry[0], entry[1], entry[2], 0};
    }
}

void chooseLayout(const BmpHeader& header, Bitmap::Data& data)
{
    switch (header.bitsPerPixel) {
    case 1: data.layout = PixelLayout::Indexed1; return;
    case 4: data.layout = PixelLayout::Indexed4; return;
    case 8: data.layout = PixelLayout::Indexed8; return;
    case 24: data.layout = PixelLayout::Bgr24; return;
    default: break;
    }
    const std::array<std::uint32_t, 3> standard16 = {0x7C00, 0x03E0, 0x001F};
    const std::array<std::uint32_t, 3> standard32 = {0xFF0000, 0x00FF00, 0x0000FF};
    const auto masks = header.masks.value_or(header.bitsPerPixel == 16 ? standard16 : standard32);
    if (header.bitsPerPixel == 32 && masks == standard32) {
        data.layout = PixelLayout::Bgrx32;
        return;
    }
    data.layout = header.bitsPerPixel == 16 ? PixelLayout::Masked16 : PixelLayout::Masked32;
    data.bitFields.channels = {channelMask(masks[2]), channelMask(masks[1]), channelMask(masks[0])};
}

std::shared_ptr<Bitmap::Data> describeFile(std::span<const std::uint8_t> prefix, std::uint64_t fileSize)
{
    const BmpHeader header = parseBmpHeader(prefix);
    const std::uint64_t stride =
        (static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.bitsPerPixel) + 31) / 32 * 4;
    const std::uint64_t declared = declaredPixelBytes(header, stride);
    const PixelPlacement placement = placePixels(header, fileSize);

    auto data = std::make_shared<Bitmap::Data>();
    data->width = header.width;
    data->height = header.height;
    data->bitsPerPixel = header.bitsPerPixel;
    data->bottomUp = header.bottomUp;
    if (header.bitsPerPixel <= 8) {
        if (header.headersEnd + placement.colourTableBytes > prefix.size())
            throw EReadError(); // a prefix shorter than its caller promised
        readColourTable(prefix.subspan(header.headersEnd, placement.colourTableBytes), header.core, *data);
    }
    data->fill = data->palette[0]; // black unless a colour table says otherwise

    data->pixelOffset = placement.start;
    data->pixelBytes = static_cast<std::size_t>(std::min<std::uint64_t>(declared, fileSize - placement.start));
    if (header.compression == BmpCompression::RunLength8 || header.compression == BmpCompression::RunLength4) {
        data->layout = PixelLayout::RunLength;
        data->runLengthFourBit = header.compression == BmpCompression::RunLength4;
        return data;
    }
    chooseLayout(header, *data);
    data->stride = static_cast<std::size_t>(stride);
    const auto rows = static_cast<std::size_t>(header.height);
    data->fullRows = std::min(data->pixelBytes / data->stride, rows);
    data->partialRowBytes = data->fullRows < rows ? data->pixelBytes - data->fullRows * data->stride : 0;
    return data;
}

} // namespace

std::size_t bmpDescriptionBytes(std::span<const std::uint8_t> start, std::uint64_t fileSize)
{
    // The file header and the header's size field; the masks after a 40-byte header; the
    // largest colour table there can be.
    constexpr std::uint64_t fixedPart = 14 + 4;
    constexpr std::uint64_t afterHeader = 12 + 256 * 4;
    std::uint64_t wanted = fixedPart + afterHeader;
    if (start.size() >= fixedPart) {
        const std::uint64_t headerSize =
            start[14] | (start[15] << 8) | (start[16] << 16) | (static_cast<std::uint64_t>(start[17]) << 24);
        wanted = 14 + std::max<std::uint64_t>(headerSize, 4) + afterHeader;
    }
    return static_cast<std::size_t>(std::min(wanted, fileSize));
}

std::shared_ptr<Bitmap::Data> describeBmp(std::span<const std::uint8_t> prefix, std::uint64_t fileSize)
{
    return describeFile(prefix, fileSize);
}

} // namespace tamblewick
