#pragma once
// Bit-field pixels (16 or 32 bits, any masks) and 8-bit colour-table indices widened to blue,
// green, red and an unused byte, many pixels an instruction where the processor allows. The variant
// is chosen once, at run time, so that one build runs on every machine of its architecture and
// uses what the machine has.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tamblewick {

// A channel of `bits` bits widened to 0..255, rounded so that the full value gives 255.
constexpr std::uint32_t widenedChannel(std::uint32_t value, int bits)
{
    const std::uint32_t maximum = (1U << bits) - 1U;
    return (value * 255U + maximum / 2U) / maximum;
}

// One colour channel of a 16- or 32-bit pixel: (pixel & mask) >> shift is its 8 highest bits,
// widened to 0..255 by the table `widen` on the plain path, and by ((value * scale + bias) >>
// round) on the vector paths, with neither a table nor a division: the same value widenedChannel()
// gives. An absent channel (mask 0) is always 0.
struct ChannelMask {
    std::uint32_t mask = 0;
    std::uint32_t shift = 0;
    std::uint32_t scale = 0; // 0 for an absent channel
    std::uint32_t bias = 0;
    std::uint32_t round = 0;
    std::array<std::uint8_t, 256> widen{};
};

// The channel `mask` picks out of a pixel.
ChannelMask channelMask(std::uint32_t mask);

struct BitFieldChannels {
    std::array<ChannelMask, 3> channels; // blue, green, red
};

enum class WideningVariant {
    Plain, // one table look-up a channel
    Vector, // the architecture's baseline vectors (SSE2 on amd64)
    Ssse3, // amd64 with SSSE3: whole-byte channels of 32-bit pixels as a byte shuffle
    Avx2, // amd64 with AVX2
};

// For tests and benchmarks; defined beside forceWideningVariant().
const char* wideningVariantName(WideningVariant variant);

// The variants this build holds that this processor runs, plainest first.
std::vector<WideningVariant> availableWideningVariants();

// Every widening from now on takes `variant` (one of the available ones), or the widest available
// again for none. For tests and benchmarks, which must reach every path whatever the machine
// prefers; defined apart (pixel_widening_forcing.cpp), so that no program links it.
void forceWideningVariant(std::optional<WideningVariant> variant);
// The variant forceWideningVariant() set, as its number, or -1 for none.
extern std::atomic<int> forcedWideningVariant;

WideningVariant activeWideningVariant();

// `count` one-byte indices from `source` into `count` * 4 bytes at `target`, each the 4 bytes of
// its entry in `palette` (256 entries of 4 bytes).
void widenIndices(const std::uint8_t* palette, const std::uint8_t* source, std::size_t count, std::uint8_t* target);

// `count` pixels of `pixelBytes` (2 or 4) bytes each, little-endian, from `source` into `count` * 4
// bytes at `target`: blue, green, red, 0.
void widenBitFields(const BitFieldChannels& fields, int pixelBytes, const std::uint8_t* source, std::size_t count,
                    std::uint8_t* target);

} // namespace tamblewick
