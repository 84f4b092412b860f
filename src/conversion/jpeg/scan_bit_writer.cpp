/*
 * Joins runs of bits into one stream: put collects them in pending_, moves whole bytes with their
 * stuffing into buffer_, and flushes to the sink when room runs short. Fewer than 8 bits wait
 * between calls, so runs may meet at any bit offset. finish comes last, since it pads the stream.
 */
#include "conversion/jpeg/scan_bit_writer.h"

#include <algorithm>

namespace tamblewick {

namespace {

constexpr std::size_t kBufferSize = std::size_t{64} << 10;
// Room for the stuffed bytes of one put: 4 bytes, each perhaps followed by a 0x00.
constexpr std::size_t kMostPerPut = 8;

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

void ScanBitWriter::put(std::uint32_t bits, int length)
{
    // Length 0 would shift the mask by 32, undefined for a 32-bit value.
    if (length == 0)
        return;
    pending_ = pending_ << length | (bits & (0xFFFFFFFFu >> (32 - length)));
    pendingBits_ += length;
    if (used_ + kMostPerPut > buffer_.size())
        flush();
    while (pendingBits_ >= 8) {
        pendingBits_ -= 8;
        // Bits already written remain above pendingBits_; the cast drops them.
        const auto byte = static_cast<std::uint8_t>(pending_ >> pendingBits_);
        buffer_[used_++] = byte;
        if (byte == 0xFF)
            buffer_[used_++] = 0x00;
    }
}

void ScanBitWriter::appendBits(std::span<const std::uint8_t> bytes, std::uint64_t firstBit, std::uint64_t endBit)
{
    std::uint64_t bit = firstBit;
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
