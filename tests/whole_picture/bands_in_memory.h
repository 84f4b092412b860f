#pragma once
// A picture encoded band after band on one thread and joined, with its bands' starts given: for
// tests and fuzzers, which hold every way of cutting a picture against the whole picture's bytes.

#include "conversion/jpeg/band_encoding.h"

#include <span>

namespace tamblewick {

// The picture's JPEG file, encoded in the bands that start at `bandStarts` (0 first, rising, each
// a multiple of kBandRowStep below the height), one after the other. A picture that cannot be
// split (empty, too large for JPEG, one band) is encoded whole.
void encodeInBands(RowSource& picture, const JpegSettings& settings, ByteSink& sink, std::span<const int> bandStarts);

} // namespace tamblewick
