#pragma once
// Little-endian fields read one byte at a time from a file held in memory; reading past its end
// raises EReadError, so a short file can never be read out of bounds.

#include "errors/errors.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace tamblewick {

class BmpByteReader {
public:
    explicit BmpByteReader(std::span<const std::uint8_t> bytes, std::size_t position = 0) noexcept
        : bytes_(bytes), position_(position)
    {
    }

    std::size_t position() const noexcept { return position_; }
    std::size_t remaining() const noexcept { return position_ < bytes_.size() ? bytes_.size() - position_ : 0; }

    // Makes sure that `count` more bytes are there; raises EReadError otherwise.
    void require(std::size_t count) const
    {
        if (count > remaining())
            throw EReadError();
    }

    std::uint8_t u8()
    {
        require(1);
        return bytes_[position_++];
    }
    std::uint16_t u16()
    {
        const std::uint16_t low = u8();
        return static_cast<std::uint16_t>(low | (u8() << 8));
    }
    std::uint32_t u32()
    {
        const std::uint32_t low = u16();
        return low | (static_cast<std::uint32_t>(u16()) << 16);
    }
    std::int32_t s32() { return static_cast<std::int32_t>(u32()); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_;
};

} // namespace tamblewick
