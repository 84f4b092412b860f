/*
 * Serves a bitmap's rows as blue, green, red, whatever form the pixels are stored in. A Bitmap is
 * a handle on shared, constant Data; bgrRow turns a row counted from the top into a stored row,
 * then returns the stored bytes, widens them or fills in what the file lacks. fromBgr24 builds
 * such Data from packed rows, and releaseBytes takes the storage back once a single handle is
 * left.
 */
#include "conversion/bmp/bitmap.h"

#include "conversion/bmp/bmp_bitmap_data.h"
#include "conversion/bmp/bmp_pixel_widening.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tamblewick {

Bitmap::Bitmap() = default;
Bitmap::~Bitmap() = default;
// A moved-from Bitmap holds no Data: its size reads 0 and bgrRow raises.
Bitmap::Bitmap(Bitmap&&) noexcept = default;
Bitmap& Bitmap::operator=(Bitmap&&) noexcept = default;
Bitmap::Bitmap(const Bitmap&) = default;
Bitmap& Bitmap::operator=(const Bitmap&) = default;

Bitmap::Bitmap(std::shared_ptr<const Data> data) noexcept : data_(std::move(data)) {}

int Bitmap::width() const noexcept
{
    return data_ ? data_->width : 0;
}
int Bitmap::height() const noexcept
{
    return data_ ? data_->height : 0;
}
int Bitmap::bitsPerPixel() const noexcept
{
    return data_ ? data_->bitsPerPixel : 0;
}

namespace {

// `runLengthRows` lists in ascending order the stored rows that have indices, and
// `runLengthStarts` has one entry more, so that slot + 1 ends the last row. With rows {0, 3} and
// starts {0, 5, 12}, row 3 is slot 1 and has 12 - 5 = 7 indices from 5 on; at width 10 the other 3
// pixels are filled from scratch + 21. A row not listed is all fill.
const std::uint8_t* runLengthRow(const Bitmap::Data& data, std::size_t storedRow, std::uint8_t* scratch)
{
    const auto width = static_cast<std::size_t>(data.width);
    const auto found = std::lower_bound(data.runLengthRows.begin(), data.runLengthRows.end(), storedRow);
    if (found == data.runLengthRows.end() || *found != storedRow) {
        fillPixels(data.fill, width, scratch);
        return scratch;
    }
    const auto slot = static_cast<std::size_t>(found - data.runLengthRows.begin());
    const std::size_t start = data.runLengthStarts[slot];
    const std::size_t written = data.runLengthStarts[slot + 1] - start;
    widenPixels(data, data.runLengthIndices.data() + start, written, scratch);
    // No row may hold more indices than the width, or this subtraction would wrap.
    fillPixels(data.fill, width - written, scratch + written * 3);
    return scratch;
}

} // namespace

const std::uint8_t* Bitmap::bgrRow(int y, std::uint8_t* scratch) const
{
    const Data* data = data_.get();
    if (data == nullptr || y < 0 || y >= data->height)
        throw std::out_of_range("bitmap row out of range");
    // In a bottom-up bitmap of 10 rows, the top row y = 0 is stored row 9.
    const auto storedRow = static_cast<std::size_t>(data->bottomUp ? data->height - 1 - y : y);
    if (data->layout == PixelLayout::RunLength)
        return runLengthRow(*data, storedRow, scratch);

    const std::uint8_t* source = data->bytes.data() + data->pixelOffset;
    if (storedRow < data->fullRows) {
        source += storedRow * data->stride;
        // Points into the shared Data, so the row is valid only while some Bitmap still holds it;
        // `scratch` stays untouched.
        if (data->layout == PixelLayout::Bgr24)
            return source;
        widenPixels(*data, source, static_cast<std::size_t>(data->width), scratch);
        return scratch;
    }
    // The row after the full ones may be cut short; `source` still points at the first stored row
    // here.
    if (storedRow == data->fullRows && data->partialRowBytes > 0) {
        widenPartialRow(*data, source + storedRow * data->stride, scratch);
        return scratch;
    }
    // Rows past the end of the pixel data are all fill.
    fillPixels(data->fill, static_cast<std::size_t>(data->width), scratch);
    return scratch;
}

std::array<std::uint8_t, 3> Bitmap::pixelBgr(int x, int y) const
{
    if (x < 0 || x >= width() || y < 0 || y >= height())
        throw std::out_of_range("bitmap pixel out of range");
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(width()) * 3);
    // The row must be read through the returned pointer, as `scratch` may not have been written.
    const std::uint8_t* row = bgrRow(y, scratch.data()) + static_cast<std::size_t>(x) * 3;
    return {row[0], row[1], row[2]};
}

Bitmap Bitmap::fromBgr24(int width, int height, std::vector<std::uint8_t> topDownRows)
{
    if (width < 0 || height < 0)
        throw std::invalid_argument("negative bitmap size");
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    // Dividing avoids a product that could overflow. For 2 by 3 pixels the stride is 6: 17 bytes
    // give 17 / 3 = 5 and are refused, 18 pass. Height 0 skips the division, and surplus bytes are
    // accepted.
    if (height != 0 && stride > topDownRows.size() / static_cast<std::size_t>(height))
        throw std::invalid_argument("fewer bytes than the bitmap's rows need");
    auto data = std::make_shared<Data>();
    data->width = width;
    data->height = height;
    data->bitsPerPixel = 24;
    data->layout = PixelLayout::Bgr24;
    data->bytes = std::move(topDownRows);
    data->stride = stride;
    data->fullRows = static_cast<std::size_t>(height);
    return Bitmap(std::shared_ptr<const Data>(std::move(data)));
}

std::vector<std::uint8_t> Bitmap::releaseBytes(Bitmap&& bitmap)
{
    // Taken out before the check, so `bitmap` ends up empty even when the pixels are shared and
    // nothing is returned.
    std::shared_ptr<const Data> data = std::move(bitmap.data_);
    // The only owner: no copy exists that could be reading the bytes, nor one that could be made.
    if (data == nullptr || data.use_count() != 1)
        return {};
    // Every Data is made non-const and only handed out as const, so taking its storage is sound.
    auto& owned = const_cast<Data&>(*data);
    // The vector is moved into the result before `data` goes out of scope, so the storage outlives
    // the Data that held it.
    return owned.layout == PixelLayout::RunLength ? std::move(owned.runLengthIndices) : std::move(owned.bytes);
}

} // namespace tamblewick
