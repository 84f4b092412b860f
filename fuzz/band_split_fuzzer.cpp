// A picture of the input's pixels, encoded whole and in bands cut where the input says: the two
// files must be the same bytes. Any difference, crash or sanitizer report is a finding.

#include "conversion/jpeg/band_encoding.h"
#include "conversion/pixels/vector_sink.h"
#include "memory_rows.h"
#include "whole_picture/bands_in_memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tamblewick;
    if (size < 5)
        return 0;
    // Five bytes of shape, then the cuts and the pixels.
    const int width = 1 + (data[0] | (data[1] & 1) << 8); // up to 512
    const int height = 1 + (data[2] | (data[1] >> 1 & 1) << 8); // up to 512
    const int quality = 1 + data[3] % 99;
    const int mcuRows = (height + kBandRowStep - 1) / kBandRowStep;
    const std::span<const std::uint8_t> rest(data + 5, size - 5);

    // Cut before each MCU row whose bit is set in the input, up to seven bands.
    std::vector<int> starts{0};
    for (int row = 1; row < mcuRows && starts.size() < 7; ++row) {
        const auto at = static_cast<std::size_t>(row - 1);
        const std::uint8_t byte = at / 8 < rest.size() ? rest[at / 8] : data[4];
        if ((byte >> (at % 8) & 1) != 0)
            starts.push_back(row * kBandRowStep);
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = rest.empty() ? data[4] : static_cast<std::uint8_t>(rest[i % rest.size()] + i / rest.size());

    test::MemoryRows rows(width, height, std::move(pixels));
    VectorSink whole;
    JpegWriter writer;
    writer.encode(rows, JpegSettings{quality, std::nullopt}, whole);
    VectorSink joined;
    encodeInBands(rows, JpegSettings{quality, std::nullopt}, joined, starts);
    if (joined.bytes() != whole.bytes())
        std::abort();
    return 0;
}
