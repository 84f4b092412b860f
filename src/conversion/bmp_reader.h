#pragma once
// Reading a Windows bitmap file from its bytes.

#include "conversion/bitmap.h"
#include "conversion/buffer_pool.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tamblewick {

// Reads the whole content of a .bmp file. An empty input gives an empty Bitmap. Raises EReadError
// when the file ends inside its headers, masks or colour table, EInvalidGraphic::notValid() for a
// header that describes no picture we can make, and EOutOfMemory when decoding would need more
// memory than the system can give. The bytes are kept by the Bitmap, so uncompressed rows are
// served from them without a copy.
Bitmap readBmp(std::vector<std::uint8_t> fileBytes);
Bitmap readBmp(std::span<const std::uint8_t> fileBytes);

// The same, with decoding buffers taken from `pool`; the file's bytes go back to `pool` when the
// picture does not keep them (run-length pictures keep only their decoded indices).
Bitmap readBmp(std::vector<std::uint8_t> fileBytes, BufferPool& pool);

} // namespace tamblewick
