#pragma once
// What readers hand to writers and writers to files: rows of pixels pulled a few at a time, and
// bytes pushed a block at a time, so that neither a picture nor its encoded file need be whole.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tamblewick {

// How the rows of a source lay out their pixels.
enum class RowFormat {
    Bgr3, // 3 bytes a pixel: blue, green, red
    Bgrx4, // 4 bytes a pixel: blue, green, red and a byte that is not used
    // The other orders of 4 bytes a pixel that the encoder takes as they are, so that 32-bit
    // pixels stored so need no copy.
    Rgbx4,
    Xbgr4,
    Xrgb4,
};

constexpr int bytesPerPixel(RowFormat format) noexcept
{
    return format == RowFormat::Bgr3 ? 3 : 4;
}

// The rows of a picture, top row first. The rows handed out stay valid until the next call.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual RowFormat format() const = 0;
    // Rows from `first` (0 = top, below height()) on: at least one, and no more than the source
    // finds convenient. May raise the source's own errors (a failed read).
    virtual std::span<const std::uint8_t* const> rowsFrom(std::size_t first) = 0;
};

// Where an encoded file's bytes go, a block at a time, in order. May raise its own errors.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
};

} // namespace tamblewick
