#pragma once
// What both fuzz targets do with a bitmap that has loaded: serve its rows and encode it, with a
// size cap so that a file declaring a huge picture does not turn a run into minutes of encoding.

#include "conversion/bmp/bitmap.h"
#include "conversion/jpeg/jpeg_writer.h"
#include "errors/errors.h"
#include "whole_picture/bitmap_encoder.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tamblewick::fuzz {

// Pictures above this are only sampled row by row, not encoded.
inline constexpr std::uint64_t kEncodePixelLimit = 1'000'000;
// A row of a wider picture takes more scratch memory than the fuzzer allows one input.
inline constexpr int kSampleWidthLimit = 4'000'000;

// Rows of a bitmap too large to encode whole: the first, the last and a few in between, which
// still reach every way a row is served (stored, partial, missing, run-length).
inline void sampleRows(const Bitmap& bitmap)
{
    if (bitmap.width() > kSampleWidthLimit)
        return;
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(bitmap.width()) * 3);
    const int height = bitmap.height();
    for (const int y : {0, height / 3, height / 2, height - 1}) {
        const std::uint8_t* row = bitmap.bgrRow(y, scratch.data());
        // Touch both ends so that a row shorter than the width shows up under the sanitizer.
        volatile std::uint8_t edges = static_cast<std::uint8_t>(row[0] ^ row[scratch.size() - 1]);
        (void)edges;
    }
}

inline void encodeOrSample(const Bitmap& bitmap, int quality)
{
    if (bitmap.empty())
        return;
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(bitmap.width()) * static_cast<std::uint64_t>(bitmap.height());
    const bool tooLargeForJpeg = bitmap.width() > 65500 || bitmap.height() > 65500;
    if ((pixels > kEncodePixelLimit && !tooLargeForJpeg)) {
        sampleRows(bitmap);
        return;
    }
    BitmapEncoder writer;
    std::vector<std::uint8_t> jpeg;
    try {
        writer.encode(bitmap, quality, jpeg);
    } catch (const EJPEG& error) {
        // The one refusal a loaded bitmap may meet: a side beyond what JPEG can hold.
        if (error.code() != 40 || !tooLargeForJpeg)
            std::abort();
        return;
    }
    // A bitmap that loaded makes a whole JPEG file: start and end of image markers.
    if (tooLargeForJpeg || jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 || jpeg[jpeg.size() - 2] != 0xFF
        || jpeg[jpeg.size() - 1] != 0xD9)
        std::abort();
}

} // namespace tamblewick::fuzz
