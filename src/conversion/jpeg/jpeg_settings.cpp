#include "conversion/jpeg/jpeg_settings.h"

#include <cmath>
#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <stdexcept>

#include <jpeglib.h>

namespace tamblewick {

std::optional<JfifDensity> densityFromPixelsPerMetre(std::int32_t x, std::int32_t y) noexcept
{
    const auto dotsPerInch = [](std::int32_t perMetre) -> long long {
        return perMetre <= 0 ? 0 : std::llround(perMetre * 0.0254);
    };
    const long long dpiX = dotsPerInch(x);
    const long long dpiY = dotsPerInch(y);
    if (dpiX < 1 || dpiY < 1 || dpiX > 65535 || dpiY > 65535)
        return std::nullopt;
    return JfifDensity{static_cast<std::uint16_t>(dpiX), static_cast<std::uint16_t>(dpiY)};
}

void applyJpegSettings(jpeg_compress_struct& compressor, const JpegSettings& settings)
{
    jpeg_set_defaults(&compressor);
    compressor.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&compressor, settings.quality, TRUE);
    if (settings.density) {
        compressor.density_unit = 1; // dots per inch
        compressor.X_density = settings.density->x;
        compressor.Y_density = settings.density->y;
    }

    // A band's coefficients equal those of the same rows in the whole picture only without
    // smoothing, which reads the rows around each one; its entropy-coded segment joins the others
    // only when the scan has no restart markers and the Huffman tables do not follow the content.
    if (compressor.smoothing_factor != 0 || compressor.restart_interval != 0 || compressor.restart_in_rows != 0
        || compressor.optimize_coding)
        throw std::logic_error("the JPEG settings do not let a picture be encoded in bands");
}

} // namespace tamblewick
