#pragma once
// One picture encoded in bands of whole MCU rows, each band on its own (on as many threads as
// there are bands), and joined into exactly the bytes JpegWriter gives for the whole picture.
// Each band is encoded as a JPEG file of its own with the picture's settings, then read: its
// scan's exact length and the DC values at its edges, as the encoder saw its last MCU where that
// tells them, so that only the first MCU is walked. Joining re-codes each band's first DC
// difference of every component against the previous band's last DC value and puts the scans
// together bit by bit under the first band's headers.

#include "conversion/jpeg/band_scan.h"
#include "conversion/jpeg/jpeg_writer.h"
#include "conversion/jpeg/scan_bit_writer.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tamblewick {

// The height of one MCU row; every band but the last is a whole number of them.
inline constexpr int kBandRowStep = 16;

// First rows of the bands of `bandRows` rows (a multiple of kBandRowStep) of a picture `height`
// rows high, the last band taking what is left: 0, bandRows, 2 * bandRows...
std::vector<int> bandStarts(int height, int bandRows);

// One band's JPEG file, read for joining.
struct EncodedBand {
    std::vector<std::uint8_t> bytes; // headers, then the scan's data without stuffing
    BandScan scan;
};

// Rows [firstRow, firstRow + rowCount) of `picture` encoded on their own and read. `firstRow` is a
// multiple of kBandRowStep, and so is `rowCount` unless the band ends the picture. Bands may be
// encoded at once on several threads, each with its own source and writer. Raises what
// JpegWriter::encode raises.
EncodedBand encodeBand(RowSource& picture, int firstRow, int rowCount, const JpegSettings& settings,
                       JpegWriter& writer);

// Puts the bands of one picture, top band first, together into its JPEG file.
class BandJoiner {
public:
    BandJoiner(ByteSink& sink, int pictureHeight) noexcept : sink_(sink), height_(pictureHeight) {}

    void append(const EncodedBand& band);
    // Ends the scan and the file.
    void finish();

private:
    ByteSink& sink_;
    int height_;
    std::optional<ScanBitWriter> scan_;
    BandScan previous_;
};

} // namespace tamblewick
