#include "conversion/jpeg/scan_bit_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tamblewick {

namespace {

constexpr std::size_t kBufferSize = std::size_t{64} << 10;
// Room for the stuffed bytes of one put: 7 bytes, each perhaps followed by a 0x00, and the 8 bytes
// a whole word is stored as.
constexpr std::size_t kMostPerPut = 16;
// Bits taken at once from a long piece: with fewer than 8 waiting, they still fit one word.
constexpr int kPieceBits = 56;

// The 8 bytes at `at`, the first in the high end.
std::uint64_t wordAt(const std::uint8_t* at) noexcept
{
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap64(word);
    return word;
}

// Whether any of the low 7 bytes of `word` is 0xFF, which must be followed by a stuffed 0x00.
bool holdsFF(std::uint64_t word) noexcept
{
    constexpr std::uint64_t kLowSeven = 0x00FFFFFFFFFFFFFF;
    constexpr std::uint64_t kOnes = 0x0001010101010101;
    constexpr std::uint64_t kHighs = 0x0080808080808080;
    const std::uint64_t inverted = ~word & kLowSeven; // a 0xFF byte becomes 0x00
    return ((inverted - kOnes) & ~inverted & kHighs) != 0;
}

// Up to 32 bits of `bytes` from bit `bit`, in the high end of the result; bits past the end are 0.
std::uint32_t bitsAt(std::span<const std::uint8_t> bytes, std::uint64_t bit)
{
    const std::size_t first = static_cast<std::size_t>(bit >> 3);
    std::uint64_t word = 0;
    if (first + 8 <= bytes.size()) {
        for (std::size_t i = 0; i < 8; ++i)
            word = word << 8 | bytes[first + i];
    } else {
        for (std::size_t i = 0; i < 8; ++i)
            word = word << 8 | (first + i < bytes.size() ? bytes[first + i] : 0);
    }
    // The left shift drops the up to 7 bits before `bit`, leaving at least 57 to take 32 from: bit
    // 13 starts at byte 1 and shifts by 5.
    return static_cast<std::uint32_t>(word << (bit & 7) >> 32);
}

} // namespace

ScanBitWriter::ScanBitWriter(ByteSink& sink) : sink_(sink), buffer_(kBufferSize) {}

void ScanBitWriter::putStuffed(std::uint8_t byte)
{
    buffer_[used_++] = byte;
    if (byte == 0xFF)
        buffer_[used_++] = 0x00;
}

void ScanBitWriter::put(std::uint32_t bits, int length)
{
    if (length == 0)
        return;
    pending_ = pending_ << length | (bits & (0xFFFFFFFFu >> (32 - length)));
    pendingBits_ += length;
    if (used_ + kMostPerPut > buffer_.size())
        flush();
    while (pendingBits_ >= 8) {
        pendingBits_ -= 8;
        putStuffed(static_cast<std::uint8_t>(pending_ >> pendingBits_));
    }
}

void ScanBitWriter::appendBits(std::span<const std::uint8_t> bytes, std::uint64_t firstBit, std::uint64_t endBit)
{
    std::uint64_t bit = firstBit;
    // The bulk of a piece 56 bits at a time, 7 whole bytes leaving at once where none is 0xFF.
    while (endBit - bit >= kPieceBits && (bit >> 3) + 8 <= bytes.size()) {
        const std::uint64_t piece = wordAt(bytes.data() + (bit >> 3)) << (bit & 7) >> (64 - kPieceBits);
        pending_ = pending_ << kPieceBits | piece;
        // 7 bytes; the low pendingBits_ stay waiting.
        const std::uint64_t whole = pending_ >> pendingBits_ & ((std::uint64_t{1} << kPieceBits) - 1);
        if (used_ + kMostPerPut > buffer_.size())
            flush();
        if (holdsFF(whole)) {
            for (int shift = kPieceBits - 8; shift >= 0; shift -= 8)
                putStuffed(static_cast<std::uint8_t>(whole >> shift));
        } else {
            std::uint64_t stored = whole << 8;
            if constexpr (std::endian::native == std::endian::little)
                stored = __builtin_bswap64(stored);
            std::memcpy(buffer_.data() + used_, &stored, sizeof stored);
            used_ += kPieceBits / 8;
        }
        bit += kPieceBits;
    }
    while (bit < endBit) {
        const int length = static_cast<int>(std::min<std::uint64_t>(32, endBit - bit));
        put(bitsAt(bytes, bit) >> (32 - length), length);
        bit += static_cast<std::uint64_t>(length);
    }
}

void ScanBitWriter::appendCode(std::uint32_t code, int length)
{
    put(code, length);
}

void ScanBitWriter::finish()
{
    // With 3 bits waiting, 5 ones complete the byte; a whole byte gets no padding.
    if (pendingBits_ > 0)
        put(0xFFu, 8 - pendingBits_);
    flush();
}

void ScanBitWriter::flush()
{
    if (used_ > 0)
        sink_.write({buffer_.data(), used_});
    used_ = 0;
}

} // namespace tamblewick
