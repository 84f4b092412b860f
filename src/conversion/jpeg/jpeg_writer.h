#pragma once
// Baseline JFIF encoding through libjpeg's compression interface: rows are pulled from a source a
// band at a time, and the file's bytes are pushed to a sink through one fixed buffer, so neither
// the picture nor its JPEG file need be held whole.

#include "conversion/jpeg/jpeg_settings.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tamblewick {

class Bitmap;

// How the rows of a source lay out their pixels.
enum class RowFormat {
    Bgr3,  // 3 bytes a pixel: blue, green, red
    Bgrx4, // 4 bytes a pixel: blue, green, red and a byte that is not used
};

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

// Where the JPEG file's bytes go, a block at a time, in order. May raise its own errors.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
};

class JpegWriter {
public:
    // The blocks handed to a sink are at most this long.
    static constexpr std::size_t kOutputBlockSize = std::size_t{256} << 10;

    JpegWriter() = default;

    // The JPEG file of `rows` at `quality` (1 to 100): YCbCr sampled 2x2, 1x1, 1x1, standard
    // Huffman tables, floating-point DCT. A picture of width or height 0 gives no bytes and no
    // error. Raises EJPEG with the library's message code (40 for a side longer than 65500 pixels)
    // before any byte reaches the sink for that case, EOutOfMemory when memory runs out, and
    // whatever the source or the sink raise; the sink may then have taken part of the file.
    void encode(RowSource& rows, int quality, ByteSink& sink);

    // The density that the next files' JFIF headers state; none (1:1) unless set.
    void setDensity(std::optional<JfifDensity> density) noexcept { density_ = density; }

    // The same for a bitmap in memory, replacing the content of `jpeg` (whose capacity is kept);
    // `jpeg` is empty after an error.
    void encode(const Bitmap& bitmap, int quality, std::vector<std::uint8_t>& jpeg);

private:
    // A few widened rows at a time for bitmaps not already held as blue, green, red rows.
    std::vector<std::uint8_t> scratch_;
    // The fixed buffer the library writes into; made on first use and kept.
    std::vector<std::uint8_t> output_;
    std::optional<JfifDensity> density_;
};

} // namespace tamblewick
