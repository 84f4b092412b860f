#include "conversion/bmp/pixel_widening_simd.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <optional>
#include <utility>

// The vector paths are written once with the compilers' portable vector types, which become
// SSE2 on amd64, NEON on arm64, and AVX2 in a function compiled for it. They store words whose
// low byte is blue, so they need a machine that stores the low byte first.
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define TAMBLEWICK_VECTOR_WIDENING 1
#if defined(__x86_64__)
#define TAMBLEWICK_X86_WIDENING 1
#endif
#endif

#if TAMBLEWICK_X86_WIDENING
#include <immintrin.h>
#endif

namespace tamblewick {

namespace {

struct Rounding {
    std::uint32_t scale;
    std::uint32_t bias;
    std::uint32_t round;
};

// widenedChannel() for 1 to 8 bits as a multiply, an add and a shift, found by search; the
// products stay below 2^16, so a 16-bit multiply gives them.
constexpr std::array<Rounding, 9> kRoundings = {{
    {0, 0, 0},
    {255, 0, 0},
    {85, 0, 0},
    {73, 0, 1},
    {17, 0, 0},
    {527, 23, 6},
    {259, 33, 6},
    {129, 0, 6},
    {1, 0, 0},
}};

constexpr bool roundingsMatchTheWidening()
{
    for (int bits = 1; bits <= 8; ++bits) {
        const Rounding r = kRoundings[static_cast<std::size_t>(bits)];
        for (std::uint32_t value = 0; value < (1U << bits); ++value) {
            const std::uint32_t product = value * r.scale + r.bias;
            if (product >= (1U << 16) || product >> r.round != widenedChannel(value, bits))
                return false;
        }
    }
    return true;
}
static_assert(roundingsMatchTheWidening());

inline std::uint32_t loadPixel(const std::uint8_t* source, int pixelBytes)
{
    std::uint32_t pixel = static_cast<std::uint32_t>(source[0]) | static_cast<std::uint32_t>(source[1]) << 8;
    if (pixelBytes == 4)
        pixel |= static_cast<std::uint32_t>(source[2]) << 16 | static_cast<std::uint32_t>(source[3]) << 24;
    return pixel;
}

void widenPlain(const BitFieldChannels& fields, int pixelBytes, const std::uint8_t* source, std::size_t count,
                std::uint8_t* target)
{
    const auto& c = fields.channels;
    for (std::size_t x = 0; x < count; ++x, source += pixelBytes, target += 4) {
        const std::uint32_t pixel = loadPixel(source, pixelBytes);
        target[0] = c[0].widen[(pixel & c[0].mask) >> c[0].shift];
        target[1] = c[1].widen[(pixel & c[1].mask) >> c[1].shift];
        target[2] = c[2].widen[(pixel & c[2].mask) >> c[2].shift];
        target[3] = 0;
    }
}

using Kernel = std::size_t (*)(const BitFieldChannels&, const std::uint8_t*, std::size_t, std::uint8_t*);

// Which byte of a 32-bit pixel each output byte (blue, green, red, unused) is, kNoByte for 0;
// none when a channel is not one whole byte as it stands, so that widening is not a byte shuffle.
constexpr std::uint8_t kNoByte = 0x80;

std::optional<std::array<std::uint8_t, 4>> bytePicks(const BitFieldChannels& fields)
{
    std::array<std::uint8_t, 4> picks{kNoByte, kNoByte, kNoByte, kNoByte};
    for (std::size_t c = 0; c < 3; ++c) {
        const ChannelMask& channel = fields.channels[c];
        if (channel.scale == 0)
            continue; // absent: 0
        // 8 bits kept as they are, starting at a byte, every one of them under the mask.
        const bool wholeByte = channel.scale == 1 && channel.bias == 0 && channel.round == 0 && channel.shift % 8 == 0
            && (channel.mask >> channel.shift & 0xFFU) == 0xFFU;
        if (!wholeByte)
            return std::nullopt;
        picks[c] = static_cast<std::uint8_t>(channel.shift / 8);
    }
    return picks;
}

#if TAMBLEWICK_VECTOR_WIDENING

// The vector types of one register width: 32-bit words and 16-bit halves.
template <std::size_t Bytes> struct VectorTypes;

template <> struct VectorTypes<16> {
    using Words = std::uint32_t __attribute__((vector_size(16)));
    using Halves = std::uint16_t __attribute__((vector_size(16)));
};

template <> struct VectorTypes<32> {
    using Words = std::uint32_t __attribute__((vector_size(32)));
    using Halves = std::uint16_t __attribute__((vector_size(32)));
};

// Every lane of `vector` set to `value`.
template <typename Vector, typename Lane> [[gnu::always_inline]] inline void fill(Vector& vector, Lane value)
{
    for (std::size_t i = 0; i < sizeof(Vector) / sizeof(Lane); ++i)
        vector[i] = value;
}

// The halves [First, First + n/2) of `a` and `b` taken in turn: a, b, a, b... Vectors pass by
// reference, as a vector wider than the baseline's registers may not pass by value.
template <std::size_t First, typename Vector, std::size_t... I>
[[gnu::always_inline]] inline void interleave(const Vector& a, const Vector& b, Vector& out, std::index_sequence<I...>)
{
    constexpr std::size_t n = sizeof...(I);
    out = __builtin_shufflevector(a, b, (I % 2 != 0 ? n + First + I / 2 : First + I / 2)...);
}

// The kernels below widen whole vectors of pixels and return how many they did; the rest is the
// caller's. They are inlined into each variant's function, so that they are compiled for that
// variant's instructions. Channel values are below 256 and their products below 2^16 (the
// roundings' check), so 16-bit lanes hold every step.

// 16-bit pixels, one a 16-bit lane: each channel computed for a whole vector of pixels, then blue
// and green paired in one half and red in the next.
template <std::size_t VectorBytes>
[[gnu::always_inline]] inline std::size_t widen16Vectors(const BitFieldChannels& fields, const std::uint8_t* source,
                                                         std::size_t count, std::uint8_t* target)
{
    using Halves = typename VectorTypes<VectorBytes>::Halves;
    constexpr std::size_t lanes = VectorBytes / 2;

    Halves masks[3];
    Halves scales[3];
    Halves biases[3];
    unsigned shifts[3];
    unsigned rounds[3];
    for (std::size_t c = 0; c < 3; ++c) {
        const ChannelMask& channel = fields.channels[c];
        // A channel wholly above a 16-bit pixel's bits is 0; so is the shift then, which a lane
        // could not take.
        const bool inside = channel.shift < 16;
        fill(masks[c], static_cast<std::uint16_t>(inside ? channel.mask & 0xFFFFU : 0U));
        shifts[c] = inside ? channel.shift : 0;
        fill(scales[c], static_cast<std::uint16_t>(channel.scale));
        fill(biases[c], static_cast<std::uint16_t>(channel.bias));
        rounds[c] = channel.round;
    }
    std::size_t x = 0;
    for (; x + lanes <= count; x += lanes, source += lanes * 2, target += lanes * 4) {
        Halves pixels;
        std::memcpy(&pixels, source, sizeof pixels);
        Halves widened[3];
        for (std::size_t c = 0; c < 3; ++c)
            widened[c] = (((pixels & masks[c]) >> shifts[c]) * scales[c] + biases[c]) >> rounds[c];
        const Halves blueGreen = widened[0] | widened[1] << 8;
        Halves low;
        Halves high;
        interleave<0>(blueGreen, widened[2], low, std::make_index_sequence<lanes>());
        interleave<lanes / 2>(blueGreen, widened[2], high, std::make_index_sequence<lanes>());
        std::memcpy(target, &low, sizeof low);
        std::memcpy(target + sizeof low, &high, sizeof high);
    }
    return x;
}

// 32-bit pixels, one a 32-bit lane, whose halves do the multiply.
template <std::size_t VectorBytes>
[[gnu::always_inline]] inline std::size_t widen32Vectors(const BitFieldChannels& fields, const std::uint8_t* source,
                                                         std::size_t count, std::uint8_t* target)
{
    using Words = typename VectorTypes<VectorBytes>::Words;
    using Halves = typename VectorTypes<VectorBytes>::Halves;
    constexpr std::size_t lanes = VectorBytes / 4;

    Words masks[3];
    Halves scales[3];
    Words biases[3];
    unsigned shifts[3];
    unsigned rounds[3];
    for (std::size_t c = 0; c < 3; ++c) {
        fill(masks[c], fields.channels[c].mask);
        // Each word's scale in its low half and 0 in its high one, so that the 16-bit products
        // are the words' products.
        Words scale;
        fill(scale, fields.channels[c].scale);
        std::memcpy(&scales[c], &scale, sizeof scale);
        fill(biases[c], fields.channels[c].bias);
        shifts[c] = fields.channels[c].shift;
        rounds[c] = fields.channels[c].round;
    }
    std::size_t x = 0;
    for (; x + lanes <= count; x += lanes, source += lanes * 4, target += lanes * 4) {
        Words pixels;
        std::memcpy(&pixels, source, sizeof pixels);
        Words out{};
        for (std::size_t c = 0; c < 3; ++c) {
            const Words value = (pixels & masks[c]) >> shifts[c];
            Halves halves;
            std::memcpy(&halves, &value, sizeof value);
            const Halves product = halves * scales[c];
            Words words;
            std::memcpy(&words, &product, sizeof product);
            out |= ((words + biases[c]) >> rounds[c]) << (8 * c);
        }
        std::memcpy(target, &out, sizeof out);
    }
    return x;
}

// 32-bit pixels whose channels are whole bytes: each byte shifted down to its place and kept,
// without the multiply.
template <std::size_t VectorBytes>
[[gnu::always_inline]] inline std::size_t pick32Vectors(const BitFieldChannels& fields, const std::uint8_t* source,
                                                        std::size_t count, std::uint8_t* target)
{
    using Words = typename VectorTypes<VectorBytes>::Words;
    constexpr std::size_t lanes = VectorBytes / 4;

    Words keeps[3];
    unsigned shifts[3];
    for (std::size_t c = 0; c < 3; ++c) {
        fill(keeps[c], fields.channels[c].scale == 0 ? 0U : 0xFFU);
        shifts[c] = fields.channels[c].scale == 0 ? 0U : fields.channels[c].shift;
    }
    std::size_t x = 0;
    for (; x + lanes <= count; x += lanes, source += lanes * 4, target += lanes * 4) {
        Words pixels;
        std::memcpy(&pixels, source, sizeof pixels);
        const Words out = ((pixels >> shifts[0]) & keeps[0]) | ((pixels >> shifts[1]) & keeps[1]) << 8
            | ((pixels >> shifts[2]) & keeps[2]) << 16;
        std::memcpy(target, &out, sizeof out);
    }
    return x;
}

std::size_t vector16(const BitFieldChannels& f, const std::uint8_t* s, std::size_t n, std::uint8_t* t)
{
    return widen16Vectors<16>(f, s, n, t);
}

std::size_t vector32(const BitFieldChannels& f, const std::uint8_t* s, std::size_t n, std::uint8_t* t)
{
    return widen32Vectors<16>(f, s, n, t);
}

std::size_t vectorPick32(const BitFieldChannels& f, const std::uint8_t* s, std::size_t n, std::uint8_t* t)
{
    return pick32Vectors<16>(f, s, n, t);
}

#endif

#if TAMBLEWICK_X86_WIDENING

__attribute__((target("avx2"))) std::size_t avx2For16(const BitFieldChannels& f, const std::uint8_t* s, std::size_t n,
                                                      std::uint8_t* t)
{
    return widen16Vectors<32>(f, s, n, t);
}

// The shuffle's control: for each output byte, the byte of its pixel's source, counted in the
// 16-byte lane that a byte shuffle works in.
std::array<std::uint8_t, 16> laneShuffle(const std::array<std::uint8_t, 4>& picks)
{
    std::array<std::uint8_t, 16> control{};
    for (std::size_t i = 0; i < control.size(); ++i) {
        const std::uint8_t pick = picks[i % 4];
        control[i] = pick == kNoByte ? kNoByte : static_cast<std::uint8_t>(i / 4 * 4 + pick);
    }
    return control;
}

__attribute__((target("ssse3"))) std::size_t ssse3For16(const BitFieldChannels& f, const std::uint8_t* s, std::size_t n,
                                                        std::uint8_t* t)
{
    return widen16Vectors<16>(f, s, n, t);
}

__attribute__((target("ssse3"))) std::size_t ssse3For32(const BitFieldChannels& f, const std::uint8_t* s, std::size_t n,
                                                        std::uint8_t* t)
{
    const std::optional<std::array<std::uint8_t, 4>> picks = bytePicks(f);
    if (!picks)
        return widen32Vectors<16>(f, s, n, t);
    const std::array<std::uint8_t, 16> bytes = laneShuffle(*picks);
    const __m128i control = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data()));
    std::size_t x = 0;
    for (; x + 4 <= n; x += 4, s += 16, t += 16) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t), _mm_shuffle_epi8(pixels, control));
    }
    return x;
}

__attribute__((target("avx2"))) std::size_t avx2For32(const BitFieldChannels& f, const std::uint8_t* s, std::size_t n,
                                                      std::uint8_t* t)
{
    const std::optional<std::array<std::uint8_t, 4>> picks = bytePicks(f);
    if (!picks)
        return widen32Vectors<32>(f, s, n, t);
    const std::array<std::uint8_t, 16> bytes = laneShuffle(*picks);
    const __m256i control =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data())));
    std::size_t x = 0;
    for (; x + 8 <= n; x += 8, s += 32, t += 32) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(t), _mm256_shuffle_epi8(pixels, control));
    }
    return x;
}

#endif

std::size_t noVectors(const BitFieldChannels&, const std::uint8_t*, std::size_t, std::uint8_t*)
{
    return 0;
}

Kernel kernelOf(WideningVariant variant, const BitFieldChannels& fields, int pixelBytes)
{
    switch (variant) {
    case WideningVariant::Plain: break;
    case WideningVariant::Vector:
#if TAMBLEWICK_VECTOR_WIDENING
        return pixelBytes == 2 ? vector16 : bytePicks(fields) ? vectorPick32 : vector32;
#else
        break;
#endif
    case WideningVariant::Ssse3:
#if TAMBLEWICK_X86_WIDENING
        return pixelBytes == 2 ? ssse3For16 : ssse3For32;
#else
        break;
#endif
    case WideningVariant::Avx2:
#if TAMBLEWICK_X86_WIDENING
        return pixelBytes == 2 ? avx2For16 : avx2For32;
#else
        break;
#endif
    }
    return noVectors;
}

WideningVariant widestVariant()
{
    static const WideningVariant widest = availableWideningVariants().back();
    return widest;
}

} // namespace

std::atomic<int> forcedWideningVariant{-1};

ChannelMask channelMask(std::uint32_t mask)
{
    ChannelMask channel;
    if (mask == 0)
        return channel;
    const int shift = std::countr_zero(mask);
    const int bits = 32 - std::countl_zero(mask) - shift;
    const int reduce = bits > 8 ? bits - 8 : 0;
    const int keptBits = bits - reduce;
    const Rounding r = kRoundings[static_cast<std::size_t>(keptBits)];
    channel.mask = mask;
    channel.shift = static_cast<std::uint32_t>(shift + reduce);
    channel.scale = r.scale;
    channel.bias = r.bias;
    channel.round = r.round;
    for (std::uint32_t value = 0; value < (1U << keptBits); ++value)
        channel.widen[value] = static_cast<std::uint8_t>(widenedChannel(value, keptBits));
    return channel;
}

std::vector<WideningVariant> availableWideningVariants()
{
    std::vector<WideningVariant> variants{WideningVariant::Plain};
#if TAMBLEWICK_VECTOR_WIDENING
    variants.push_back(WideningVariant::Vector);
#endif
#if TAMBLEWICK_X86_WIDENING
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3"))
        variants.push_back(WideningVariant::Ssse3);
    if (__builtin_cpu_supports("avx2"))
        variants.push_back(WideningVariant::Avx2);
#endif
    return variants;
}

WideningVariant activeWideningVariant()
{
    const int forced = forcedWideningVariant.load(std::memory_order_relaxed);
    return forced >= 0 ? static_cast<WideningVariant>(forced) : widestVariant();
}

void widenIndices(const std::uint8_t* palette, const std::uint8_t* source, std::size_t count, std::uint8_t* target)
{
    // No gather: on processors whose microcode guards it, it is slower than these eight loads, and
    // elsewhere it did not make palettes measurably faster.
    std::size_t x = 0;
    // Eight a time from one load of their indices, which the compiler keeps in a register.
    for (; x + 8 <= count; x += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, source + x, sizeof eight);
        for (std::size_t i = 0; i < 8; ++i) {
            const auto index = static_cast<std::size_t>(
                std::endian::native == std::endian::little ? eight >> (8 * i) & 0xFFU : eight >> (56 - 8 * i) & 0xFFU);
            std::memcpy(target + (x + i) * 4, palette + index * 4, 4);
        }
    }
    for (; x < count; ++x)
        std::memcpy(target + x * 4, palette + static_cast<std::size_t>(source[x]) * 4, 4);
}

void widenBitFields(const BitFieldChannels& fields, int pixelBytes, const std::uint8_t* source, std::size_t count,
                    std::uint8_t* target)
{
    const std::size_t done = kernelOf(activeWideningVariant(), fields, pixelBytes)(fields, source, count, target);
    widenPlain(fields, pixelBytes, source + done * static_cast<std::size_t>(pixelBytes), count - done,
               target + done * 4);
}

} // namespace tamblewick
