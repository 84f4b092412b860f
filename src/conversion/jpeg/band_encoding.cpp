/*
 * Encodes a run of picture rows as a JPEG file of its own and splices such files into one.
 * encodeBand narrows the source to the band's rows, lets the writer fill a byte vector and has
 * readBandScan turn that into unstuffed data with known bit positions. BandJoiner keeps the bit
 * writer and the previous band's scan between calls, so bands must be appended one after another,
 * top first, with finish last.
 */
#include "conversion/jpeg/band_encoding.h"

#include "conversion/pixels/vector_sink.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace tamblewick {

namespace {

// A band of the picture's rows, seen as a picture of its own.
class BandRows final : public RowSource {
public:
    BandRows(RowSource& picture, int firstRow, int rowCount) noexcept
        : picture_(picture), first_(static_cast<std::size_t>(firstRow)), count_(rowCount)
    {
    }

    int width() const override { return picture_.width(); }
    int height() const override { return count_; }
    RowFormat format() const override { return picture_.format(); }

    std::span<const std::uint8_t* const> rowsFrom(std::size_t first) override
    {
        const std::span<const std::uint8_t* const> rows = picture_.rowsFrom(first_ + first);
        // Cuts off rows that belong to the next band: with 16 rows, a request from 10 that yields
        // 8 gives min(8, 6) = 6. `first` must not exceed count_, or the unsigned subtraction
        // wraps.
        return rows.first(std::min(rows.size(), static_cast<std::size_t>(count_) - first));
    }

private:
    RowSource& picture_;
    std::size_t first_;
    int count_;
};

// The number of bits needed for the magnitude of a DC difference.
int sizeCategory(int difference) noexcept
{
    unsigned magnitude = static_cast<unsigned>(difference < 0 ? -difference : difference);
    int size = 0;
    // Counts the bits up to the highest one set: 5 is 101 and gives 3, -3 gives 2, and 0 gives 0.
    for (; magnitude != 0; magnitude >>= 1)
        ++size;
    return size;
}

} // namespace

std::vector<int> bandStarts(int height, int bandRows)
{
    std::vector<int> starts;
    // Height 40 with bandRows 16 gives 0, 16, 32. bandRows must be positive, or the row would not
    // advance.
    for (int row = 0; row < height; row += bandRows)
        starts.push_back(row);
    return starts;
}

EncodedBand encodeBand(RowSource& picture, int firstRow, int rowCount, const JpegSettings& settings, JpegWriter& writer)
{
    EncodedBand band;
    BandRows rows(picture, firstRow, rowCount);
    VectorSink sink(band.bytes);
    ScanEnd end;
    writer.encode(rows, settings, sink, &end);
    band.scan = readBandScan(band.bytes, &end);
    const bool endsPicture = firstRow + rowCount >= picture.height();
    if (band.scan.mcuHeight != kBandRowStep || firstRow % kBandRowStep != 0
        || (!endsPicture && rowCount % kBandRowStep != 0))
        throw std::logic_error("a band does not hold whole MCU rows");
    return band;
}

void BandJoiner::append(const EncodedBand& band)
{
    const BandScan& scan = band.scan;
    const std::span<const std::uint8_t> data = std::span<const std::uint8_t>(band.bytes).subspan(scan.dataOffset);
    if (!scan_) {
        std::vector<std::uint8_t> headers(band.bytes.begin(),
                                          band.bytes.begin() + static_cast<std::ptrdiff_t>(scan.headerBytes));
        // The band's own headers state only the band's height, so the picture's replaces it, high
        // byte first: 1000 becomes 3, 232.
        headers[scan.heightOffset] = static_cast<std::uint8_t>(height_ >> 8);
        headers[scan.heightOffset + 1] = static_cast<std::uint8_t>(height_ & 0xFF);
        sink_.write(headers);
        scan_.emplace(sink_);
        // The top band needs no new codes, as the whole picture's DC prediction starts from 0 too.
        scan_->appendBits(data, 0, scan.dataBits);
        previous_ = scan;
        return;
    }
    if (scan.components != previous_.components)
        throw std::logic_error("bands of one picture differ in their components");

    // Each component's first DC difference, taken from 0 in the band, is taken again from the
    // previous band's last DC value; all else is copied as it is.
    std::uint64_t copied = 0;
    for (int c = 0; c < scan.components; ++c) {
        const auto index = static_cast<std::size_t>(c);
        const BandScan::FirstDc& first = scan.firstDc[index];
        scan_->appendBits(data, copied, first.begin);
        const int difference = first.value - previous_.lastDc[index];
        const int size = sizeCategory(difference);
        const DcCodes& codes = scan.dcCodes[index];
        if (size >= static_cast<int>(codes.length.size()) || codes.length[static_cast<std::size_t>(size)] == 0)
            throw std::logic_error("a DC difference has no code in the table");
        scan_->appendCode(codes.code[static_cast<std::size_t>(size)], codes.length[static_cast<std::size_t>(size)]);
        // A negative value is stored less one in its low `size` bits: first DC 50 after a last DC
        // of 53 gives -3, size 2, bits 00.
        scan_->appendCode(static_cast<std::uint32_t>(difference < 0 ? difference - 1 : difference), size);
        copied = first.end;
    }
    scan_->appendBits(data, copied, scan.dataBits);
    // The first DC values count in the band's running sums as they are, so the last ones hold.
    previous_ = scan;
}

void BandJoiner::finish()
{
    // Without any band appended, nothing is written, not even the end marker.
    if (!scan_)
        return;
    scan_->finish();
    static constexpr std::uint8_t kEndOfImage[] = {0xFF, 0xD9};
    sink_.write(kEndOfImage);
}

} // namespace tamblewick
