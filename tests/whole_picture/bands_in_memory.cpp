/*
 * Encodes a picture band by band with one shared writer and joins the bands in order, or hands it
 * to that writer whole when it cannot be split.
 */
#include "whole_picture/bands_in_memory.h"

#include "conversion/pixels/jpeg_side_limit.h"

namespace tamblewick {

void encodeInBands(RowSource& picture, const JpegSettings& settings, ByteSink& sink, std::span<const int> bandStarts)
{
    const int height = picture.height();
    JpegWriter writer;
    if (bandStarts.size() < 2 || picture.width() <= 0 || height <= kBandRowStep
        || !sidesFitInJpeg(picture.width(), height)) {
        writer.encode(picture, settings, sink);
        return;
    }
    BandJoiner joiner(sink, height);
    for (std::size_t band = 0; band < bandStarts.size(); ++band) {
        const int first = bandStarts[band];
        // The last band runs to the bottom: starts 0 and 16 with height 40 give 16 and 24 rows.
        const int end = band + 1 < bandStarts.size() ? bandStarts[band + 1] : height;
        joiner.append(encodeBand(picture, first, end - first, settings, writer));
    }
    joiner.finish();
}

} // namespace tamblewick
