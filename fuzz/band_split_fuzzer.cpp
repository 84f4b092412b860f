// A picture of the input's pixels, encoded whole and in bands cut where the input says: the two
// files must be the same bytes. Any difference, crash or sanitizer report is a finding.

#include "conversion/jpeg/band_encoding.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

using namespace tamblewick;

class VectorSink final : public ByteSink {
public:
    void write(std::span<const std::uint8_t> bytes) override { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
    std::vector<std::uint8_t> bytes_;
};

class PixelRows final : public RowSource {
public:
    PixelRows(int width, int height, std::vector<std::uint8_t> pixels)
        : width_(width), height_(height), pixels_(std::move(pixels)) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    RowFormat format() const override { return RowFormat::Bgr3; }
    std::span<const std::uint8_t* const> rowsFrom(std::size_t first) override
    {
        row_ = pixels_.data() + first * static_cast<std::size_t>(width_) * 3;
        return {&row_, 1};
    }

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
    const std::uint8_t* row_ = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    // Five bytes of shape, then the cuts and the pixels.
    const int width = 1 + (data[0] | (data[1] & 1) << 8);           // up to 512
    const int height = 1 + (data[2] | (data[1] >> 1 & 1) << 8);     // up to 512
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

    PixelRows rows(width, height, std::move(pixels));
    VectorSink whole;
    JpegWriter writer;
    writer.encode(rows, quality, whole);
    VectorSink joined;
    encodeInBands(rows, quality, joined, starts);
    if (joined.bytes_ != whole.bytes_)
        std::abort();
    return 0;
}
