#pragma once
// How far a bitmap's pixel data reach when they end before the picture's last row: a file cut
// short (one still being written), run-length data without their end, or an image size smaller
// than the rows. The rows past them are zero pixels.

#include <cstddef>

namespace tamblewick {

struct ShortPixelData {
    std::size_t wholeRows = 0; // the rows the data hold in full, in the file's order
    std::size_t rows = 0; // the picture's rows
    bool operator==(const ShortPixelData&) const = default;
};

} // namespace tamblewick
