#pragma once
// A picture file loaded whole into the picture holder, as the single-file transcoding loads it
// by name, but with every pixel kept in memory.

#include "conversion/bmp/bitmap.h"
#include "whole_picture/buffer_pool.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tamblewick {

class PictureHolder;

// Reads the whole file `name` into memory, makes it the holder's picture and returns it. Raises
// what requireBitmapName() raises for the name; EFOpenError, EReadError or the reader's errors
// otherwise. The holder keeps its previous picture unless the load succeeds. `buffer` lends its
// storage to the file's bytes.
Bitmap loadPicture(const std::string& name, PictureHolder& holder, std::vector<std::uint8_t> buffer = {});

// The same, with the file's bytes and the decoding buffers taken from `pool`, and the ones the
// picture does not keep given back to it.
Bitmap loadPicture(const std::string& name, PictureHolder& holder, BufferPool& pool);

} // namespace tamblewick
