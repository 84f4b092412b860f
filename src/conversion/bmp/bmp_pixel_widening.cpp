#include "conversion/bmp/bmp_pixel_widening.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace tamblewick {

namespace {

inline void putColour(const Bgr& colour, std::uint8_t* target)
{
    std::memcpy(target, colour.data(), 3);
}

// Each colour but the last is one 4-byte store whose extra byte the next pixel overwrites; the last
// is stored in 3 bytes, so nothing lands past the row.
void widenIndexed8(const Bitmap::Data& data, const std::uint8_t* source, std::size_t count, std::uint8_t* target)
{
    if (count == 0)
        return;
    const std::size_t last = count - 1;
    for (std::size_t x = 0; x < last; ++x, target += 3)
        std::memcpy(target, data.widePalette[source[x]].data(), 4);
    putColour(data.palette[source[last]], target);
}

void widenIndexed4(const Bgr* palette, const std::uint8_t* source, std::size_t count, std::uint8_t* target)
{
    const std::size_t pairs = count / 2;
    for (std::size_t i = 0; i < pairs; ++i, target += 6) {
        putColour(palette[source[i] >> 4], target);
        putColour(palette[source[i] & 0x0F], target + 3);
    }
    if (count % 2 != 0)
        putColour(palette[source[pairs] >> 4], target);
}

void widenIndexed1(const Bgr* palette, const std::uint8_t* source, std::size_t count, std::uint8_t* target)
{
    const std::size_t wholeBytes = count / 8;
    for (std::size_t i = 0; i < wholeBytes; ++i) {
        const unsigned byte = source[i];
        for (int bit = 7; bit >= 0; --bit, target += 3)
            putColour(palette[(byte >> bit) & 1U], target);
    }
    const std::size_t rest = count % 8;
    for (std::size_t i = 0; i < rest; ++i, target += 3)
        putColour(palette[(source[wholeBytes] >> (7 - i)) & 1U], target);
}

inline std::uint8_t channelOf(const ChannelMask& channel, std::uint32_t pixel)
{
    return channel.widen[((pixel & channel.mask) >> channel.shift) >> channel.reduce];
}

void putColour16(const std::uint32_t* colours, const std::uint8_t* source, std::uint8_t* target)
{
    const std::uint32_t colour = colours[source[0] | (source[1] << 8)];
    target[0] = static_cast<std::uint8_t>(colour);
    target[1] = static_cast<std::uint8_t>(colour >> 8);
    target[2] = static_cast<std::uint8_t>(colour >> 16);
}

// Where the machine stores the low byte first, each colour but the last is one 4-byte store (blue,
// green, red, and a byte that the next pixel overwrites); the last takes 3, so nothing lands past
// the row.
void widenMasked16(const std::uint32_t* colours, const std::uint8_t* source, std::size_t count, std::uint8_t* target)
{
    std::size_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 1 < count; ++x, source += 2, target += 3)
            std::memcpy(target, &colours[source[0] | (source[1] << 8)], 4);
    }
    for (; x < count; ++x, source += 2, target += 3)
        putColour16(colours, source, target);
}

void widenMasked32(const std::array<ChannelMask, 3>& masks, const std::uint8_t* source, std::size_t count,
                   std::uint8_t* target)
{
    for (std::size_t x = 0; x < count; ++x, source += 4, target += 3) {
        const std::uint32_t pixel = static_cast<std::uint32_t>(source[0]) | (static_cast<std::uint32_t>(source[1]) << 8)
            | (static_cast<std::uint32_t>(source[2]) << 16) | (static_cast<std::uint32_t>(source[3]) << 24);
        target[0] = channelOf(masks[0], pixel);
        target[1] = channelOf(masks[1], pixel);
        target[2] = channelOf(masks[2], pixel);
    }
}

void widenBgrx32(const std::uint8_t* source, std::size_t count, std::uint8_t* target)
{
    for (std::size_t x = 0; x < count; ++x, source += 4, target += 3) {
        target[0] = source[0];
        target[1] = source[1];
        target[2] = source[2];
    }
}

} // namespace

ChannelMask makeChannelMask(std::uint32_t mask)
{
    ChannelMask channel;
    channel.mask = mask;
    if (mask == 0)
        return channel; // the channel is absent: always 0
    channel.shift = std::countr_zero(mask);
    const int bits = 32 - std::countl_zero(mask) - channel.shift;
    channel.reduce = bits > 8 ? bits - 8 : 0;
    const int keptBits = bits - channel.reduce;
    const unsigned maximum = (1U << keptBits) - 1U;
    // Rounded so that the full value stays 255 and 0 stays 0.
    for (unsigned value = 0; value <= maximum; ++value)
        channel.widen[value] = static_cast<std::uint8_t>((value * 255U + maximum / 2U) / maximum);
    return channel;
}

std::vector<std::uint32_t> makeColours16(const std::array<ChannelMask, 3>& masks)
{
    std::vector<std::uint32_t> colours(1U << 16);
    for (std::uint32_t value = 0; value < colours.size(); ++value)
        colours[value] = channelOf(masks[0], value) | static_cast<std::uint32_t>(channelOf(masks[1], value)) << 8
            | static_cast<std::uint32_t>(channelOf(masks[2], value)) << 16;
    return colours;
}

void widenPixels(const Bitmap::Data& data, const std::uint8_t* source, std::size_t count, std::uint8_t* target)
{
    switch (data.layout) {
    case PixelLayout::Bgr24:
        std::memcpy(target, source, count * 3);
        return;
    case PixelLayout::Bgrx32:
        widenBgrx32(source, count, target);
        return;
    case PixelLayout::Indexed1:
        widenIndexed1(data.palette.data(), source, count, target);
        return;
    case PixelLayout::Indexed4:
        widenIndexed4(data.palette.data(), source, count, target);
        return;
    case PixelLayout::Indexed8:
    case PixelLayout::RunLength:
        widenIndexed8(data, source, count, target);
        return;
    case PixelLayout::Masked16:
        widenMasked16(data.colours16.data(), source, count, target);
        return;
    case PixelLayout::Masked32:
        widenMasked32(data.masks, source, count, target);
        return;
    }
}

void widenPartialRow(const Bitmap::Data& data, const std::uint8_t* source, std::uint8_t* target)
{
    const auto width = static_cast<std::size_t>(data.width);
    const auto bits = static_cast<std::size_t>(data.bitsPerPixel);
    const std::size_t present = data.partialRowBytes;
    std::size_t done = std::min(width, present * 8 / bits);
    widenPixels(data, source, done, target);
    const std::size_t usedBytes = done * bits / 8;
    if (done < width && bits >= 8 && usedBytes < present) {
        std::uint8_t lastPixel[4] = {};
        std::copy(source + usedBytes, source + present, lastPixel);
        widenPixels(data, lastPixel, 1, target + done * 3);
        ++done;
    }
    fillPixels(data.fill, width - done, target + done * 3);
}

void fillPixels(Bgr colour, std::size_t count, std::uint8_t* target)
{
    if (colour[0] == colour[1] && colour[1] == colour[2]) {
        std::memset(target, colour[0], count * 3);
        return;
    }
    for (std::size_t x = 0; x < count; ++x, target += 3)
        putColour(colour, target);
}

} // namespace tamblewick
