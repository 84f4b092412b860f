#pragma once
// A bitmap held whole in memory, encoded by the writer the programs use, with the same settings:
// for tests, benchmarks and fuzzers, which compare the band road against it.

#include "conversion/jpeg/jpeg_settings.h"
#include "conversion/jpeg/jpeg_writer.h"

#include <cstdint>
#include <vector>

namespace tamblewick {

class Bitmap;

class BitmapEncoder {
public:
    // The JPEG file of `bitmap`, replacing the content of `jpeg` (whose capacity is kept); `jpeg`
    // is empty after an error. Raises what JpegWriter::encode raises.
    void encode(const Bitmap& bitmap, const JpegSettings& settings, std::vector<std::uint8_t>& jpeg);
    void encode(const Bitmap& bitmap, int quality, std::vector<std::uint8_t>& jpeg)
    {
        encode(bitmap, JpegSettings{quality, {}}, jpeg);
    }

private:
    JpegWriter writer_;
    // A few widened rows at a time for bitmaps not already held as blue, green, red rows.
    std::vector<std::uint8_t> scratch_;
};

} // namespace tamblewick
