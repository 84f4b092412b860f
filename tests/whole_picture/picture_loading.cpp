/*
 * Checks the name, reads and decodes the file, then shares the bitmap with the holder; the holder
 * is touched last, so an earlier exception leaves it unchanged.
 */
#include "whole_picture/picture_loading.h"

#include "conversion/transcoding/picture_holder.h"
#include "conversion/transcoding/picture_loader.h"
#include "platform/file_stream.h"
#include "whole_picture/bitmap_reading.h"

#include <utility>

namespace tamblewick {

Bitmap loadPicture(const std::string& name, PictureHolder& holder, std::vector<std::uint8_t> buffer)
{
    requireBitmapName(name);
    Bitmap bitmap = readBmp(readWholeFile(name, std::move(buffer)));
    holder.replace(bitmap);
    return bitmap;
}

Bitmap loadPicture(const std::string& name, PictureHolder& holder, BufferPool& pool)
{
    requireBitmapName(name);
    // The lambda lets the file reader draw its storage from the same pool that decoding uses.
    Bitmap bitmap = readBmp(readWholeFile(name, [&pool](std::size_t bytes) { return pool.take(bytes); }), pool);
    holder.replace(bitmap);
    return bitmap;
}

} // namespace tamblewick
