#pragma once
// Baseline JFIF encoding of a bitmap through libjpeg's compression interface.

#include <cstdint>
#include <vector>

namespace tamblewick {

class Bitmap;

class JpegWriter {
public:
    JpegWriter() = default;

    // Replaces the content of `jpeg` (its capacity is kept for the next picture) with the JPEG
    // file of `bitmap` at `quality` (1 to 100): YCbCr sampled 2x2, 1x1, 1x1, standard Huffman
    // tables, floating-point DCT. An empty bitmap gives no bytes and no error. Raises EJPEG with
    // the library's message code, 40 for a side longer than 65500 pixels, and EOutOfMemory when
    // memory runs out; `jpeg` is then empty.
    void encode(const Bitmap& bitmap, int quality, std::vector<std::uint8_t>& jpeg);

private:
    // A few widened rows at a time for bitmaps not already held as blue, green, red rows.
    std::vector<std::uint8_t> scratch_;
};

} // namespace tamblewick
