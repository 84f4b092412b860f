#include "conversion/bmp/bmp_header.h"

#include "conversion/bmp/bmp_byte_reader.h"
#include "errors/errors.h"

#include <limits>

namespace tamblewick {

namespace {

constexpr std::size_t fileHeaderSize = 14;
constexpr std::uint32_t coreHeaderSize = 12;
constexpr std::uint32_t infoHeaderSize = 40;
constexpr std::uint32_t headerWithMasksSize = 52; // an information header holding the three masks

[[noreturn]] void notValid()
{
    throw EInvalidGraphic::notValid();
}

bool knownDepth(int bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

bool compressionFits(std::uint32_t compression, int bits)
{
    switch (compression) {
    case 0: return true;
    case 1: return bits == 8;
    case 2: return bits == 4;
    case 3: return true; // at 24 bits and below the rows serve as stored and any masks are ignored
    default: return false;
    }
}

// The core form has no compression, resolution or mask fields, so those members keep their
// defaults and bottomUp stays true. Its sizes are unsigned, so only 0 has to be refused.
void readCoreHeader(BmpByteReader& in, BmpHeader& header)
{
    header.core = true;
    header.width = in.u16();
    header.height = in.u16();
    const std::uint16_t planes = in.u16();
    header.bitsPerPixel = in.u16();
    if (planes != 1 || !knownDepth(header.bitsPerPixel) || header.width == 0 || header.height == 0)
        notValid();
}

void readInformationHeader(std::span<const std::uint8_t> file, BmpByteReader& in, std::uint32_t headerSize,
                           BmpHeader& header)
{
    const std::size_t headerStart = in.position() - 4;
    in.require(headerSize - 4); // the header is read whole
    const std::int32_t width = in.s32();
    const std::int32_t height = in.s32();
    const std::uint16_t planes = in.u16();
    header.bitsPerPixel = in.u16();
    const std::uint32_t compression = in.u32();
    header.imageSize = in.u32();
    header.pixelsPerMetreX = in.s32();
    header.pixelsPerMetreY = in.s32();
    header.coloursUsed = in.u32();
    in.u32(); // colours important, not used

    if (planes != 1 || !knownDepth(header.bitsPerPixel) || !compressionFits(compression, header.bitsPerPixel))
        notValid();
    if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min())
        notValid();
    if (header.coloursUsed > 256)
        notValid();
    header.width = width;
    header.bottomUp = height > 0;
    header.height = height > 0 ? height : -height;
    header.compression = static_cast<BmpCompression>(compression);

    // Masks mean something only to 16- and 32-bit pixels; other depths with bit fields (as some
    // writers give every picture) keep their rows as stored, and no masks follow a 40-byte header.
    const bool masked =
        header.compression == BmpCompression::BitFields && (header.bitsPerPixel == 16 || header.bitsPerPixel == 32);
    if (masked) {
        if (headerSize >= headerWithMasksSize) {
            BmpByteReader masks(file, headerStart + infoHeaderSize);
            header.masks = std::array{masks.u32(), masks.u32(), masks.u32()};
        } else if (headerSize != infoHeaderSize) {
            notValid(); // too short to hold the masks, and they do not follow it
        }
    }
    BmpByteReader after(file, headerStart + headerSize);
    if (masked && headerSize == infoHeaderSize)
        header.masks = std::array{after.u32(), after.u32(), after.u32()};
    header.headersEnd = after.position();
}

} // namespace

BmpHeader parseBmpHeader(std::span<const std::uint8_t> file)
{
    BmpByteReader in(file);
    in.require(fileHeaderSize);
    if (in.u8() != 'B' || in.u8() != 'M')
        notValid();
    in.u32(); // file size, not used
    in.u32(); // reserved
    BmpHeader header;
    header.pixelOffsetField = in.u32();

    const std::uint32_t headerSize = in.u32();
    if (headerSize == coreHeaderSize) {
        readCoreHeader(in, header);
        header.headersEnd = in.position();
    } else if (headerSize < infoHeaderSize) {
        // Refusing these sizes also keeps headerSize - 4 from wrapping round in
        // readInformationHeader.
        notValid();
    } else {
        readInformationHeader(file, in, headerSize, header);
    }
    return header;
}

} // namespace tamblewick
