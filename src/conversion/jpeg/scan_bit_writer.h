#pragma once
// The bytes of one entropy-coded segment written bit by bit: pieces of other segments, taken at
// any bit offset from bytes without stuffing, and single codes. What leaves is stuffed (a 0x00
// after each 0xFF) and, at the end, padded with 1-bits to a whole byte.

#include "conversion/pixels/row_source.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tamblewick {

class ScanBitWriter {
public:
    explicit ScanBitWriter(ByteSink& sink);

    // Bits [firstBit, endBit) of `bytes`, the most significant bit of each byte first.
    void appendBits(std::span<const std::uint8_t> bytes, std::uint64_t firstBit, std::uint64_t endBit);
    // The low `length` bits of `code` (up to 32), the highest first.
    void appendCode(std::uint32_t code, int length);
    // Pads the last byte with 1-bits and hands over all that is left.
    void finish();

private:
    void put(std::uint32_t bits, int length);
    // One whole byte into the buffer, with its stuffing; the room is the caller's to see to.
    void putStuffed(std::uint8_t byte);
    void flush();

    ByteSink& sink_;
    std::uint64_t pending_ = 0; // the low `pendingBits_` bits wait to form whole bytes
    int pendingBits_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::size_t used_ = 0;
};

} // namespace tamblewick
