#include "conversion/bmp_reader.h"

#include "conversion/bmp_bitmap_data.h"
#include "conversion/bmp_header.h"
#include "conversion/bmp_pixel_widening.h"
#include "conversion/bmp_run_length.h"
#include "errors/errors.h"
#include "conversion/memory_budget.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace tamblewick {

namespace {

struct PixelPlacement {
    std::size_t start = 0;             // where the pixel data begin
    std::size_t colourTableBytes = 0;  // the colour table's bytes in the file, from the headers' end
};

std::size_t colourTableEntries(const BmpHeader& header)
{
    if (!header.core && header.coloursUsed != 0)
        return header.coloursUsed;
    return header.bitsPerPixel <= 8 ? std::size_t{1} << header.bitsPerPixel : 0;
}

// The pixels begin at the header's offset when it points past the headers and masks and into the
// file: writers leave gaps there, or give a shorter colour table than the header claims, and
// reading from right after the table would shift the picture. Any other offset is ignored and the
// pixels follow the colour table, which must then be in the file.
PixelPlacement placePixels(const BmpHeader& header, std::size_t fileSize)
{
    const std::size_t tableBytes = colourTableEntries(header) * (header.core ? 3 : 4);
    const std::size_t offset = header.pixelOffsetField;
    if (offset >= header.headersEnd && offset < fileSize)
        return {offset, std::min(tableBytes, offset - header.headersEnd)};
    if (tableBytes > fileSize - header.headersEnd) // the headers' reader made sure they are in the file
        throw EReadError();
    return {header.headersEnd + tableBytes, tableBytes};
}

void readColourTable(std::span<const std::uint8_t> table, bool core, Bitmap::Data& data)
{
    const std::size_t entrySize = core ? 3 : 4;
    const std::size_t entries = std::min<std::size_t>(table.size() / entrySize, data.palette.size());
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint8_t* entry = table.data() + i * entrySize;
        data.palette[i] = {entry[0], entry[1], entry[2]};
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
    data.masks = {makeChannelMask(masks[2]), makeChannelMask(masks[1]), makeChannelMask(masks[0])};
    if (data.layout == PixelLayout::Masked16)
        data.colours16 = makeColours16(data.masks);
}

// The length of the pixel data: the header's image size, or rows of whole 32-bit words.
std::uint64_t declaredPixelBytes(const BmpHeader& header, std::uint64_t stride)
{
    if (header.imageSize != 0)
        return header.imageSize;
    std::uint64_t bytes = 0;
    return multiplyFits(stride, static_cast<std::uint64_t>(header.height), bytes) ? bytes
                                                                                 : std::numeric_limits<std::uint64_t>::max();
}

Bitmap readBmpBytes(std::vector<std::uint8_t> fileBytes, BufferPool& pool)
{
    if (fileBytes.empty())
        return Bitmap();
    const std::span<const std::uint8_t> file(fileBytes);
    const BmpHeader header = parseBmpHeader(file);
    const PixelPlacement placement = placePixels(header, file.size());

    auto data = std::make_shared<Bitmap::Data>();
    data->width = header.width;
    data->height = header.height;
    data->bitsPerPixel = header.bitsPerPixel;
    data->bottomUp = header.bottomUp;
    if (header.bitsPerPixel <= 8)
        readColourTable(file.subspan(header.headersEnd, placement.colourTableBytes),
                        header.core, *data);
    data->fill = data->palette[0]; // black unless a colour table says otherwise

    const std::uint64_t stride = (static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.bitsPerPixel) + 31) / 32 * 4;
    const std::size_t available = static_cast<std::size_t>(
        std::min<std::uint64_t>(declaredPixelBytes(header, stride), file.size() - placement.start));

    if (header.compression == BmpCompression::RunLength8 || header.compression == BmpCompression::RunLength4) {
        RunLengthPicture decoded = decodeRunLength(file.subspan(placement.start, available), header.width, header.height,
                                                   header.compression == BmpCompression::RunLength4, pool);
        pool.give(std::move(fileBytes));
        data->layout = PixelLayout::RunLength;
        data->runLengthRows = std::move(decoded.rows);
        data->runLengthStarts = std::move(decoded.starts);
        data->runLengthIndices = std::move(decoded.indices);
        return Bitmap(std::shared_ptr<const Bitmap::Data>(std::move(data)));
    }

    chooseLayout(header, *data);
    data->pixelOffset = placement.start;
    data->stride = static_cast<std::size_t>(stride);
    const std::size_t rows = static_cast<std::size_t>(header.height);
    data->fullRows = std::min(available / data->stride, rows);
    data->partialRowBytes = data->fullRows < rows ? available - data->fullRows * data->stride : 0;
    data->bytes = std::move(fileBytes);
    return Bitmap(std::shared_ptr<const Bitmap::Data>(std::move(data)));
}

} // namespace

Bitmap readBmp(std::vector<std::uint8_t> fileBytes, BufferPool& pool)
{
    try {
        return readBmpBytes(std::move(fileBytes), pool);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

Bitmap readBmp(std::vector<std::uint8_t> fileBytes)
{
    BufferPool pool;
    return readBmp(std::move(fileBytes), pool);
}

Bitmap readBmp(std::span<const std::uint8_t> fileBytes)
{
    BufferPool pool;
    try {
        return readBmpBytes(std::vector<std::uint8_t>(fileBytes.begin(), fileBytes.end()), pool);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

} // namespace tamblewick
