/*
 * Widens stored pixels to 4-byte words by a routine chosen from the layout, and builds the 3-byte
 * form on top of that. Rows already stored as 3 bytes are copied straight across; the others pass
 * through a small word buffer on the stack and then lose each fourth byte. Partial rows go through
 * one template that picks the 3- or 4-byte routines at compile time. Nothing here knows how long
 * the buffers are: the caller must supply enough source bytes and target room, and the two must
 * not overlap.
 */
#include "conversion/bmp/bmp_pixel_widening.h"

#include "conversion/bmp/pixel_widening_simd.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tamblewick {

namespace {

// Every colour-table layout stores one 4-byte word a pixel, looked up by its index; indices past
// the colours the file gives find black there.
inline void putWord(const Bitmap::Data& data, unsigned index, std::uint8_t* target)
{
    // The index is not checked and must stay below 256; the callers pass 15 at most.
    std::memcpy(target, data.widePalette[index].data(), 4);
}

void indexed8ToBgrx(const Bitmap::Data& data, const std::uint8_t* source, std::size_t count, std::uint8_t* target)
{
    static_assert(sizeof data.widePalette == 256 * 4, "the entries lie one after the other");
    // Only the first entry's address is passed, so the table must be one flat run of 1024 bytes.
    widenIndices(data.widePalette[0].data(), source, count, target);
}

void indexed4ToBgrx(const Bitmap::Data& data, const std::uint8_t* source, std::size_t count, std::uint8_t* target)
{
    const std::size_t pairs = count / 2;
    for (std::size_t i = 0; i < pairs; ++i, target += 8) {
        // The high half is the left pixel: 0x3A gives index 3, then 10.
        putWord(data, source[i] >> 4, target);
        putWord(data, source[i] & 0x0FU, target + 4);
    }
    // Five pixels are two pairs and the high half of source[2]. An even count must not read that
    // byte, which may lie past the data.
    if (count % 2 != 0)
        putWord(data, source[pairs] >> 4, target);
}

void indexed1ToBgrx(const Bitmap::Data& data, const std::uint8_t* source, std::size_t count, std::uint8_t* target)
{
    const std::size_t wholeBytes = count / 8;
    for (std::size_t i = 0; i < wholeBytes; ++i) {
        const unsigned byte = source[i];
        for (unsigned bit = 0; bit < 8; ++bit, target += 4)
            putWord(data, (byte >> (7 - bit)) & 1U, target);
    }
    // Ten pixels are one whole byte, then the top two bits of source[1]. With no rest, the byte
    // after is not read.
    const std::size_t rest = count % 8;
    for (std::size_t i = 0; i < rest; ++i, target += 4)
        putWord(data, (source[wholeBytes] >> (7 - i)) & 1U, target);
}

void bgr24ToBgrx(const std::uint8_t* source, std::size_t count, std::uint8_t* target)
{
    for (std::size_t x = 0; x < count; ++x, source += 3, target += 4) {
        std::memcpy(target, source, 3);
        target[3] = 0;
    }
}

// 4-byte pixels to 3: each but the last is one 4-byte store whose extra byte the next pixel
// overwrites; the last takes 3, so nothing lands past the row.
void dropFourthBytes(const std::uint8_t* source, std::size_t count, std::uint8_t* target)
{
    // The last copy below is unconditional and would write 3 bytes even for an empty row.
    if (count == 0)
        return;
    for (std::size_t x = 0; x + 1 < count; ++x, source += 4, target += 3)
        std::memcpy(target, source, 4);
    std::memcpy(target, source, 3);
}

// How many stored bytes `count` pixels take, for the layouts whose pixels are whole bytes.
std::size_t sourceBytesOf(const Bitmap::Data& data, std::size_t count)
{
    // Run-length indices take a byte each even when bitsPerPixel is 4. Below 8 bits the division
    // is exact only for whole bytes: 256 one-bit pixels give 32.
    return data.layout == PixelLayout::RunLength ? count : count * static_cast<std::size_t>(data.bitsPerPixel) / 8;
}

template <std::size_t PixelBytes>
void widenAs(const Bitmap::Data& data, const std::uint8_t* source, std::size_t count, std::uint8_t* target)
{
    if constexpr (PixelBytes == 4)
        widenPixelsBgrx(data, source, count, target);
    else
        widenPixels(data, source, count, target);
}

template <std::size_t PixelBytes> void fillAs(Bgr colour, std::size_t count, std::uint8_t* target)
{
    if constexpr (PixelBytes == 4)
        fillPixelsBgrx(colour, count, target);
    else
        fillPixels(colour, count, target);
}

template <std::size_t PixelBytes>
void widenPartialRowAs(const Bitmap::Data& data, const std::uint8_t* source, std::uint8_t* target)
{
    const auto width = static_cast<std::size_t>(data.width);
    const auto bits = static_cast<std::size_t>(data.bitsPerPixel);
    const std::size_t present = data.partialRowBytes;
    // The minimum keeps row padding from counting as pixels. With 24 bits, width 10 and 7 bytes
    // present, 56 / 24 gives 2 whole pixels.
    std::size_t done = std::min(width, present * 8 / bits);
    widenAs<PixelBytes>(data, source, done, target);
    const std::size_t usedBytes = done * bits / 8;
    // In that example 6 bytes are used and the seventh starts a third pixel. Below 8 bits a byte
    // holds only whole pixels, so none can be cut.
    if (done < width && bits >= 8 && usedBytes < present) {
        std::uint8_t lastPixel[4] = {};
        // Fewer bytes than one pixel remain here, so 4 are enough room.
        std::copy(source + usedBytes, source + present, lastPixel);
        widenAs<PixelBytes>(data, lastPixel, 1, target + done * PixelBytes);
        ++done;
    }
    // The other 7 pixels get the fill colour; with no bytes present, the whole row does.
    fillAs<PixelBytes>(data.fill, width - done, target + done * PixelBytes);
}

} // namespace

void widenPixelsBgrx(const Bitmap::Data& data, const std::uint8_t* source, std::size_t count, std::uint8_t* target)
{
    switch (data.layout) {
    case PixelLayout::Bgr24: bgr24ToBgrx(source, count, target); return;
    // The stored fourth byte is copied as it is, not cleared, so callers cannot count on 0 there.
    case PixelLayout::Bgrx32: std::memcpy(target, source, count * 4); return;
    case PixelLayout::Indexed1: indexed1ToBgrx(data, source, count, target); return;
    case PixelLayout::Indexed4: indexed4ToBgrx(data, source, count, target); return;
    case PixelLayout::Indexed8:
    case PixelLayout::RunLength: indexed8ToBgrx(data, source, count, target); return;
    case PixelLayout::Masked16: widenBitFields(data.bitFields, 2, source, count, target); return;
    case PixelLayout::Masked32: widenBitFields(data.bitFields, 4, source, count, target); return;
    }
}

void widenPixels(const Bitmap::Data& data, const std::uint8_t* source, std::size_t count, std::uint8_t* target)
{
    if (data.layout == PixelLayout::Bgr24) {
        std::memcpy(target, source, count * 3);
        return;
    }
    // A few hundred pixels at a time through the 4-byte form, which stays in the first-level cache.
    // Chunks of a multiple of 8 pixels begin at whole bytes of every depth.
    constexpr std::size_t kChunk = 256;
    alignas(32) std::uint8_t words[kChunk * 4];
    for (std::size_t done = 0; done < count; done += kChunk) {
        const std::size_t n = std::min(kChunk, count - done);
        widenPixelsBgrx(data, source + sourceBytesOf(data, done), n, words);
        dropFourthBytes(words, n, target + done * 3);
    }
}

void widenPartialRow(const Bitmap::Data& data, const std::uint8_t* source, std::uint8_t* target)
{
    widenPartialRowAs<3>(data, source, target);
}

void widenPartialRowBgrx(const Bitmap::Data& data, const std::uint8_t* source, std::uint8_t* target)
{
    widenPartialRowAs<4>(data, source, target);
}

void fillPixels(Bgr colour, std::size_t count, std::uint8_t* target)
{
    // Equal channels make every byte the same, so one memset serves, as for black.
    if (colour[0] == colour[1] && colour[1] == colour[2]) {
        std::memset(target, colour[0], count * 3);
        return;
    }
    for (std::size_t x = 0; x < count; ++x, target += 3)
        std::memcpy(target, colour.data(), 3);
}

void fillPixelsBgrx(Bgr colour, std::size_t count, std::uint8_t* target)
{
    const std::array<std::uint8_t, 4> word = {colour[0], colour[1], colour[2], 0};
    for (std::size_t x = 0; x < count; ++x, target += 4)
        std::memcpy(target, word.data(), 4);
}

} // namespace tamblewick
