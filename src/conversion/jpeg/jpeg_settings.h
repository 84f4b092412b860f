#pragma once
// Every setting of a picture's encoding, in one place: a picture encoded in bands gets exactly the
// settings of the same picture encoded whole, because both go through here.

#include <cstdio> // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

namespace tamblewick {

// Applies the settings to a compressor whose size and input colour space are set. Raises
// std::logic_error when they would stop bands encoded apart from joining into the picture's scan.
void applyPictureSettings(jpeg_compress_struct& cinfo, int quality);

} // namespace tamblewick
