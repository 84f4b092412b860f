#pragma once
// Bitmap files taken down the road the programs take: read by the band reader and converted by the
// transcoder, whole or in bands encoded by several threads at once.

#include "conversion/bmp/short_pixel_data.h"
#include "support/bmp_builder.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tamblewick::test {

// How the transcoder is asked to split a picture: rows per band (a multiple of 16; 0: whole) and
// the threads that encode its bands, the preparing one included.
struct Banding {
    int bandRows = 0;
    int jobs = 1;
};

// The JPEG file the transcoder makes of `bmp` at `quality`, and into `shortData` what the
// transcoder says of its pixel data's end. Raises what the transcoder raises.
std::vector<std::uint8_t> transcodedAsShipped(std::span<const std::uint8_t> bmp, int quality, Banding banding = {},
                                              std::optional<ShortPixelData>* shortData = nullptr);

// Every pixel of `bmp` as the band reader hands its rows to the encoder.
PixelGrid pixelsAsShipped(std::span<const std::uint8_t> bmp);

// The width and height the band reader finds in `bmp`, after reading its first and its last band
// when JPEG can hold the picture (for pictures too large to read whole in a test). Raises what the
// reader raises.
std::pair<int, int> sidesAsShipped(std::span<const std::uint8_t> bmp);

} // namespace tamblewick::test
