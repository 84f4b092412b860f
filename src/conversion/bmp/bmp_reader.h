#pragma once
// Reading a Windows bitmap file from its bytes.

#include "conversion/bmp/bitmap.h"
#include "conversion/bmp/bmp_bitmap_data.h"
#include "conversion/pixels/buffer_pool.h"

#include <cstddef>
#include <cstdint>
#include <memory>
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

// Reading a file without holding its pixels: the headers and colour table give a description of
// the picture whose `bytes` stay empty; pixelOffset and pixelBytes say where its pixel data lie in
// the file, fullRows and partialRowBytes how much of each row is there.

// How many of a file's first bytes describeBmp() needs, from as many of its first 18 bytes as the
// file has: the headers, the masks and the largest colour table, and never more than the file.
std::size_t bmpDescriptionBytes(std::span<const std::uint8_t> start, std::uint64_t fileSize);

// Describes a non-empty file of `fileSize` bytes from its first bytes (`prefix`, at least
// bmpDescriptionBytes() of them). Raises the errors readBmp() raises for the same file.
std::shared_ptr<Bitmap::Data> describeBmp(std::span<const std::uint8_t> prefix, std::uint64_t fileSize);

// Decodes the run-length pixel data `stream` of a described picture into it.
void decodeRunLengthInto(Bitmap::Data& data, std::span<const std::uint8_t> stream, BufferPool& pool);

} // namespace tamblewick
