#include "conversion/bmp/bmp_band_reader.h"

#include "conversion/bmp/bmp_header.h"
#include "conversion/bmp/bmp_pixel_widening.h"
#include "conversion/bmp/bmp_reader.h"
#include "conversion/pixels/jpeg_side_limit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

namespace tamblewick {

namespace {

// The first bytes of a file: as many as its description needs, or as the file has. A file that
// shrank since it was opened is taken as ending where its bytes end.
std::uint64_t readPrefix(int fd, std::uint64_t fileSize, std::vector<std::uint8_t>& prefix)
{
    // One read holds the headers and colour table of nearly every file; the first 18 bytes say
    // how many there are.
    constexpr std::size_t kFirstRead = 2048;
    constexpr std::size_t kSizeBytes = 18;
    prefix.resize(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kFirstRead)));
    std::size_t got = readAt(fd, prefix, 0);
    const std::size_t wanted = bmpDescriptionBytes({prefix.data(), std::min(got, kSizeBytes)}, fileSize);
    if (wanted > got && got == prefix.size()) {
        prefix.resize(wanted);
        got += readAt(fd, std::span<std::uint8_t>(prefix).subspan(got), got);
    }
    prefix.resize(std::min(got, wanted));
    return got < wanted ? got : fileSize;
}

// The byte of a 32-bit pixel that `mask` picks out whole, or none.
std::optional<int> wholeByteOf(std::uint32_t mask)
{
    for (int byte = 0; byte < 4; ++byte)
        if (mask == 0xFFU << (8 * byte))
            return byte;
    return std::nullopt;
}

// The order that the encoder reads as it stands, when a 32-bit file's masks pick blue, green and
// red as whole bytes in one.
std::optional<RowFormat> encoderOrderOf(const Bitmap::Data& data)
{
    if (data.layout != PixelLayout::Masked32)
        return std::nullopt;
    struct Order {
        int blue, green, red;
        RowFormat format;
    };
    constexpr std::array<Order, 4> orders = {{
        {0, 1, 2, RowFormat::Bgrx4},
        {2, 1, 0, RowFormat::Rgbx4},
        {1, 2, 3, RowFormat::Xbgr4},
        {3, 2, 1, RowFormat::Xrgb4},
    }};
    const std::optional<int> blue = wholeByteOf(data.bitFields.channels[0].mask);
    const std::optional<int> green = wholeByteOf(data.bitFields.channels[1].mask);
    const std::optional<int> red = wholeByteOf(data.bitFields.channels[2].mask);
    for (const Order& order : orders)
        if (blue == order.blue && green == order.green && red == order.red)
            return order.format;
    return std::nullopt;
}

// A row widened to blue, green, red and an unused byte, put in the order of the stored rows
// beside it (a file's last, cut or missing rows).
void reorderWidenedRow(std::uint8_t* row, std::size_t width, RowFormat format)
{
    if (format == RowFormat::Bgrx4 || format == RowFormat::Bgr3)
        return;
    for (std::size_t x = 0; x < width; ++x, row += 4) {
        const std::uint8_t blue = row[0], green = row[1], red = row[2];
        const std::array<std::uint8_t, 4> pixel = format == RowFormat::Rgbx4
            ? std::array<std::uint8_t, 4>{red, green, blue, 0}
            : format == RowFormat::Xbgr4 ? std::array<std::uint8_t, 4>{0, blue, green, red}
                                         : std::array<std::uint8_t, 4>{0, red, green, blue};
        std::memcpy(row, pixel.data(), 4);
    }
}

} // namespace

std::optional<ShortPixelData> BmpBandReader::shortPixelData() const
{
    if (!data_ || data_->width == 0)
        return std::nullopt;
    const auto rows = static_cast<std::size_t>(data_->height);
    // A run-length picture too large to encode is never walked, so nothing is known of its data.
    const std::size_t whole = data_->layout != PixelLayout::RunLength ? data_->fullRows
        : sidesFitInJpeg(data_->width, data_->height)                 ? runLengthWholeRows_
                                                                      : rows;
    if (whole >= rows)
        return std::nullopt;
    return ShortPixelData{whole, rows};
}

std::pair<std::int32_t, std::int32_t> BmpBandReader::pixelsPerMetre() const
{
    if (!data_ || data_->width == 0 || prefix_.empty())
        return {0, 0};
    try {
        const BmpHeader header = parseBmpHeader(prefix_);
        return {header.pixelsPerMetreX, header.pixelsPerMetreY};
    } catch (...) {
        return {0, 0};
    }
}

void BmpBandReader::open(FileDescriptor file, std::uint64_t fileSize)
{
    close();
    file_ = std::move(file);
    fileSize_ = fileSize;
    try {
        if (fileSize_ == 0) {
            data_ = std::make_shared<Bitmap::Data>(); // an empty picture
            return;
        }
        fileSize_ = readPrefix(file_.get(), fileSize_, prefix_);
        if (fileSize_ == 0) {
            data_ = std::make_shared<Bitmap::Data>();
            return;
        }
        data_ = describeBmp(prefix_, fileSize_);
        // A side the encoder refuses (JPEG error #40, before it asks for a row) is never walked: a
        // small file may declare millions of rows, each a note of where it begins.
        const bool encodable = sidesFitInJpeg(data_->width, data_->height);
        if (data_->layout == PixelLayout::RunLength && encodable) {
            runLength_ = {file_.get(), data_->pixelOffset, data_->pixelBytes, data_->runLengthFourBit};
            decodeOrFindRunLengthRows();
        }
        // 24-bit rows go to the encoder as the file stores them, and so do 32-bit rows whose
        // channels are whole bytes in an order it reads; every other layout goes as blue, green,
        // red and an unused byte, widened to a word a pixel.
        const std::optional<RowFormat> encoderOrder = encoderOrderOf(*data_);
        storedRowsServe_ = data_->layout == PixelLayout::Bgr24 || data_->layout == PixelLayout::Bgrx32 || encoderOrder;
        format_ = data_->layout == PixelLayout::Bgr24 ? RowFormat::Bgr3 : encoderOrder.value_or(RowFormat::Bgrx4);
    } catch (...) {
        close();
        throw;
    }
}

void BmpBandReader::decodeOrFindRunLengthRows()
{
    const auto width = static_cast<std::size_t>(data_->width);
    const auto height = static_cast<std::size_t>(data_->height);
    const std::size_t indexBytes = height * (width + kRunLengthOverrun);
    runLengthWhole_ = indexBytes <= kBandBytes;
    if (!runLengthWhole_) {
        runLengthWholeRows_ =
            findRunLengthRows(runLength_, data_->width, data_->height, runLengthWindow_, runLengthRows_);
        return;
    }
    // A picture whose indices take no more than a band is decoded in the one walk that would
    // otherwise only find its rows.
    if (band_.size() < indexBytes)
        band_.resize(indexBytes);
    runLengthRows_.assign(1, RunLengthRowEntry{});
    runLengthWholeRows_ = decodeRunLengthRows(runLength_, data_->width, runLengthRows_, 0, height, runLengthWindow_,
                                              band_.data(), width + kRunLengthOverrun);
}

void BmpBandReader::close() noexcept
{
    file_.close();
    runLength_ = {};
    runLengthRows_.clear();
    runLengthWhole_ = false;
    runLengthWholeRows_ = 0;
    data_.reset();
    bandRows_ = 0;
    format_ = RowFormat::Bgr3;
    storedRowsServe_ = false;
}

std::size_t BmpBandReader::pixelBytes() const noexcept
{
    return static_cast<std::size_t>(bytesPerPixel(format_));
}

void BmpBandReader::prepareBuffers()
{
    const auto width = static_cast<std::size_t>(data_->width);
    const auto height = static_cast<std::size_t>(data_->height);
    // Neither the stored rows nor the widened ones of a band take much more than kBandBytes.
    const std::size_t storedRowBytes =
        data_->layout == PixelLayout::RunLength ? width + kRunLengthOverrun : data_->stride;
    const std::size_t rowBytes = std::max<std::size_t>(storedRowBytes, width * pixelBytes());
    bandRows_ = std::min(height, std::max(kMinBandRows, kBandBytes / rowBytes));
    // The sides are at most kLargestJpegSide pixels here, so none of these sizes can overflow.
    if (band_.size() < bandRows_ * storedRowBytes)
        band_.resize(bandRows_ * storedRowBytes);
    // Rows that go to the encoder as the file stores them need no room of their own.
    const bool rowsAsStored = storedRowsServe_ && data_->fullRows == height;
    if (!rowsAsStored && scratch_.size() < bandRows_ * width * pixelBytes())
        scratch_.resize(bandRows_ * width * pixelBytes());
    rows_.resize(bandRows_);
}

std::span<const std::uint8_t* const> BmpBandReader::rowsFrom(std::size_t first)
{
    if (first == 0 || bandRows_ == 0)
        prepareBuffers();
    const Bitmap::Data& data = *data_;
    const auto height = static_cast<std::size_t>(data.height);
    const auto width = static_cast<std::size_t>(data.width);
    const std::size_t count = std::min(bandRows_, height - first);
    const std::size_t rowBytes = width * pixelBytes();

    // The stored rows of this band, [low, high): counted from the file's first row, which is the
    // picture's bottom row in a bottom-up file.
    const std::size_t low = data.bottomUp ? height - first - count : first;
    const std::size_t high = low + count;
    // The stored row of the band's row i.
    const auto storedRow = [&](std::size_t i) { return data.bottomUp ? height - 1 - (first + i) : first + i; };

    if (data.layout == PixelLayout::RunLength) {
        const std::size_t indexStride = width + kRunLengthOverrun;
        const std::size_t bandLow = runLengthWhole_ ? 0 : low;
        if (!runLengthWhole_)
            decodeRunLengthRows(runLength_, data.width, runLengthRows_, low, high, runLengthWindow_, band_.data(),
                                indexStride);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t stored = storedRow(i);
            std::uint8_t* scratch = scratch_.data() + i * rowBytes;
            widenPixelsBgrx(data, band_.data() + (stored - bandLow) * indexStride, width, scratch);
            rows_[i] = scratch;
        }
        return {rows_.data(), count};
    }
    const std::size_t stride = data.stride;
    const std::size_t readFrom = low * stride;
    const std::size_t readTo = std::min(high * stride, data.pixelBytes);
    if (readTo > readFrom) {
        const std::span<std::uint8_t> wanted(band_.data(), readTo - readFrom);
        const std::size_t got = readAt(file_.get(), wanted, data.pixelOffset + readFrom);
        // Bytes the file no longer has read as 0, as missing pixels do.
        std::memset(wanted.data() + got, 0, wanted.size() - got);
    }

    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t stored = storedRow(i);
        const std::uint8_t* source = band_.data() + (stored - low) * stride;
        if (stored < data.fullRows && storedRowsServe_) {
            rows_[i] = source;
            continue;
        }
        // Only here: rows that go as stored may have left the widening buffer unallocated.
        std::uint8_t* scratch = scratch_.data() + i * rowBytes;
        const bool bgrx = format_ != RowFormat::Bgr3;
        if (stored < data.fullRows) {
            widenPixelsBgrx(data, source, width, scratch);
        } else if (stored == data.fullRows && data.partialRowBytes > 0) {
            (bgrx ? widenPartialRowBgrx : widenPartialRow)(data, source, scratch);
            reorderWidenedRow(scratch, width, format_);
        } else {
            (bgrx ? fillPixelsBgrx : fillPixels)(data.fill, width, scratch);
            reorderWidenedRow(scratch, width, format_);
        }
        rows_[i] = scratch;
    }
    return {rows_.data(), count};
}

bool BmpBandReader::readsAllPixelData() noexcept
{
    if (!data_ || data_->layout == PixelLayout::RunLength)
        return true;
    try {
        // Only on a failure's way out: no band buffer is grown for it.
        std::uint8_t chunk[64 << 10];
        for (std::size_t done = 0; done < data_->pixelBytes;) {
            const std::size_t wanted = std::min(sizeof chunk, data_->pixelBytes - done);
            const std::size_t got = readAt(file_.get(), {chunk, wanted}, data_->pixelOffset + done);
            if (got < wanted) // the file has shrunk: what it lacks reads as 0, as missing pixels do
                return true;
            done += got;
        }
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace tamblewick
