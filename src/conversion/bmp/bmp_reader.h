#pragma once
// Reading a Windows bitmap file's description from its first bytes: the headers and colour
// table, which say where the pixel data lie and how to widen them.

#include "conversion/bmp/bmp_bitmap_data.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tamblewick {

// Reading a file without holding its pixels: the headers and colour table give a description of
// the picture whose `bytes` stay empty; pixelOffset and pixelBytes say where its pixel data lie in
// the file, fullRows and partialRowBytes how much of each row is there.

// How many of a file's first bytes describeBmp() needs, from as many of its first 18 bytes as the
// file has: the headers, the masks and the largest colour table, and never more than the file.
std::size_t bmpDescriptionBytes(std::span<const std::uint8_t> start, std::uint64_t fileSize);

// Describes a non-empty file of `fileSize` bytes from its first bytes (`prefix`, at least
// bmpDescriptionBytes() of them). Raises EReadError
// when the file ends inside its headers, masks or colour table, EInvalidGraphic::notValid() for a
// header that describes no picture we can make, and std::bad_alloc when memory runs out.
std::shared_ptr<Bitmap::Data> describeBmp(std::span<const std::uint8_t> prefix, std::uint64_t fileSize);

} // namespace tamblewick
