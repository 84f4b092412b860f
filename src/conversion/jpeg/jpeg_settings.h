#pragma once
// Every setting of a picture's encoding, in one place: a picture encoded in bands gets exactly the
// settings of the same picture encoded whole, because both go through here.

#include <cstdint>
#include <optional>

struct jpeg_compress_struct;

namespace tamblewick {

// The resolution a JFIF header states, in dots per inch.
struct JfifDensity {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
};

// A bitmap's declared pixels per metre as dots per inch, rounded; nothing unless both are
// positive and each rounds to 1 to 65535.
std::optional<JfifDensity> densityFromPixelsPerMetre(std::int32_t x, std::int32_t y) noexcept;

// Everything the encoder is told besides the rows, for every way of encoding.
struct JpegSettings {
    int quality = 50;
    std::optional<JfifDensity> density; // none: the JFIF header says 1:1, no unit
};

// Sets a compressor whose picture size and colour space are set: libjpeg's defaults, the
// floating-point DCT, the quality with baseline tables, and the density. Raises std::logic_error
// when the settings would stop bands encoded apart from joining into the picture's scan.
void applyJpegSettings(jpeg_compress_struct& compressor, const JpegSettings& settings);

} // namespace tamblewick
