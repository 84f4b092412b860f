#pragma once
// Baseline JFIF encoding through libjpeg's compression interface: rows are pulled from a source a
// band at a time, and the file's bytes are pushed to a sink through one fixed buffer, so neither
// the picture nor its JPEG file need be held whole.

#include "conversion/jpeg/jpeg_settings.h"
#include "conversion/pixels/row_source.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tamblewick {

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
    void encode(RowSource& rows, const JpegSettings& settings, ByteSink& sink);

private:
    // The fixed buffer the library writes into; made on first use and kept.
    std::vector<std::uint8_t> output_;
};

} // namespace tamblewick
