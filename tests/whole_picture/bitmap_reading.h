#pragma once
// A bitmap file read whole into memory, every pixel at hand: the road tests, benchmarks and
// fuzzers check the band reader against. The programs read in bands (BmpBandReader).

#include "conversion/bmp/bitmap.h"
#include "conversion/bmp/bmp_reader.h"
#include "whole_picture/buffer_pool.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tamblewick {

// Reads the whole content of a .bmp file. An empty input gives an empty Bitmap. Raises what
// describeBmp() raises for the file, and EOutOfMemory when decoding would need more memory than
// the system can give. The bytes are kept by the Bitmap, so uncompressed rows are served from them
// without a copy.
Bitmap readBmp(std::vector<std::uint8_t> fileBytes);
Bitmap readBmp(std::span<const std::uint8_t> fileBytes);

// The same, with decoding buffers taken from `pool`; the file's bytes go back to `pool` when the
// picture does not keep them (run-length pictures keep only their decoded indices).
Bitmap readBmp(std::vector<std::uint8_t> fileBytes, BufferPool& pool);

} // namespace tamblewick
