#pragma once
// Loading a picture file into the picture holder, the reader chosen by the name's extension.

#include "conversion/bmp/bitmap.h"
#include "conversion/pixels/buffer_pool.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblewick {

class PictureHolder;

enum class PictureFormat { Metafile, Icon, Bitmap, Jpeg };

// The characters after the last "." of `name`, or nothing when no "." is there or a "/", "\" or
// ":" follows the last one. Letter case is kept.
std::string_view pictureExtension(std::string_view name);

// The format that the known-extensions table gives for `extension`, whatever its letter case.
std::optional<PictureFormat> pictureFormatFor(std::string_view extension);

// Refuses a name whose extension does not call for the bitmap reader: EInvalidGraphic with
// "Unknown picture file extension (.%s)" for an unknown one, and for the known formats that are
// not bitmaps, which this program does not read.
void requireBitmapName(const std::string& name);

// Reads the whole file `name` into memory, makes it the holder's picture and returns it. Raises EInvalidGraphic for an unknown
// extension ("Unknown picture file extension (.%s)") and for the known formats that are not
// bitmaps, which this program does not read; EFOpenError, EReadError or the reader's errors
// otherwise. The holder keeps its previous picture unless the load succeeds. `buffer` lends its
// storage to the file's bytes.
Bitmap loadPicture(const std::string& name, PictureHolder& holder, std::vector<std::uint8_t> buffer = {});

// The same, with the file's bytes and the decoding buffers taken from `pool`, and the ones the
// picture does not keep given back to it.
Bitmap loadPicture(const std::string& name, PictureHolder& holder, BufferPool& pool);

} // namespace tamblewick
