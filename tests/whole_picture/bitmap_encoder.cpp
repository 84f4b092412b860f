#include "whole_picture/bitmap_encoder.h"

#include "conversion/bmp/bitmap.h"
#include "conversion/pixels/jpeg_side_limit.h"
#include "conversion/pixels/vector_sink.h"
#include "errors/errors.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace tamblewick {

namespace {

// Rows per band for bitmaps in memory: one MCU row of a 2x2-sampled picture.
constexpr int kRowsPerBatch = 16;

// Rows of a bitmap in memory, a band at a time: straight from the bitmap when it holds them as
// blue, green, red, widened into the scratch rows otherwise.
class BitmapRows final : public RowSource {
public:
    BitmapRows(const Bitmap& bitmap, std::uint8_t* scratch) noexcept
        : bitmap_(bitmap), scratch_(scratch), rowBytes_(static_cast<std::size_t>(bitmap.width()) * 3)
    {
    }

    int width() const override { return bitmap_.width(); }
    int height() const override { return bitmap_.height(); }
    RowFormat format() const override { return RowFormat::Bgr3; }

    std::span<const std::uint8_t* const> rowsFrom(std::size_t first) override
    {
        const auto height = static_cast<std::size_t>(bitmap_.height());
        const std::size_t count = std::min<std::size_t>(kRowsPerBatch, height - first);
        for (std::size_t i = 0; i < count; ++i)
            rows_[i] = bitmap_.bgrRow(static_cast<int>(first + i), scratch_ + i * rowBytes_);
        return {rows_, count};
    }

private:
    const Bitmap& bitmap_;
    std::uint8_t* scratch_;
    std::size_t rowBytes_;
    const std::uint8_t* rows_[kRowsPerBatch] = {};
};

} // namespace

void BitmapEncoder::encode(const Bitmap& bitmap, const JpegSettings& settings, std::vector<std::uint8_t>& jpeg)
{
    jpeg.clear();
    if (bitmap.empty())
        return;
    if (!sidesFitInJpeg(bitmap.width(), bitmap.height()))
        throw sideTooLongError(); // before the row buffers are taken
    try {
        const std::size_t rowBytes = static_cast<std::size_t>(bitmap.width()) * 3;
        if (scratch_.size() < rowBytes * kRowsPerBatch)
            scratch_.resize(rowBytes * kRowsPerBatch);
        BitmapRows rows(bitmap, scratch_.data());
        VectorSink sink(jpeg);
        writer_.encode(rows, settings, sink);
    } catch (...) {
        jpeg.clear();
        try {
            throw;
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory();
        }
    }
}

} // namespace tamblewick
