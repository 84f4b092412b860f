#pragma once
// Baseline JFIF encoding through libjpeg's compression interface: rows are pulled from a source a
// band at a time, and the file's bytes are pushed to a sink through one fixed buffer, so neither
// the picture nor its JPEG file need be held whole.

#include "conversion/jpeg/jpeg_settings.h"
#include "conversion/pixels/row_source.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tamblewick {

// What the encoder saw of its scan's last MCU, so that bands can be joined without walking
// through their coded data: each component's last DC value, in the scan's order, and whether the
// last block ends with an end-of-block code (its last coefficient is zero).
struct ScanEnd {
    static constexpr int kMaxComponents = 4;
    std::array<int, kMaxComponents> lastDc{};
    bool endsWithEndOfBlock = false;
    bool seen = false; // false for a picture without an MCU
};

class JpegWriter {
public:
    // The blocks handed to a sink are at most this long.
    static constexpr std::size_t kOutputBlockSize = std::size_t{256} << 10;

    JpegWriter() = default;

    // The JPEG file of `rows` with `settings` (quality 1 to 100 and the density): YCbCr sampled
    // 2x2, 1x1, 1x1, standard Huffman tables, floating-point DCT. A picture of width or height 0
    // gives no bytes and no error. Raises EJPEG with the library's message code (40 for a side
    // longer than kLargestJpegSide) before any byte reaches the sink for that case, EOutOfMemory
    // when the library's memory runs out (std::bad_alloc when ours does), and whatever the source
    // or the sink raise; the sink may then have taken part of the file.
    // With `end`, what the last MCU holds is kept there too.
    void encode(RowSource& rows, const JpegSettings& settings, ByteSink& sink, ScanEnd* end = nullptr);

private:
    // The fixed buffer the library writes into; made on first use and kept.
    std::vector<std::uint8_t> output_;
};

} // namespace tamblewick
