/*
 * Turns the bytes of a bitmap file into a Bitmap that owns its pixel data. The public overloads
 * differ in where the bytes and the pool come from, and meet in one helper that describes the file
 * and then either decodes run-length data or keeps the bytes as they are. Each overload turns
 * bad_alloc into EOutOfMemory.
 */
#include "whole_picture/bitmap_reading.h"

#include "conversion/bmp/bmp_bitmap_data.h"
#include "errors/errors.h"
#include "whole_picture/run_length_whole.h"

#include <memory>
#include <new>
#include <utility>

namespace tamblewick {

namespace {

void decodeRunLengthInto(Bitmap::Data& data, std::span<const std::uint8_t> stream, BufferPool& pool)
{
    RunLengthPicture decoded = decodeRunLength(stream, data.width, data.height, data.runLengthFourBit, pool);
    data.runLengthRows = std::move(decoded.rows);
    data.runLengthStarts = std::move(decoded.starts);
    data.runLengthIndices = std::move(decoded.indices);
}

Bitmap readBmpBytes(std::vector<std::uint8_t> fileBytes, BufferPool& pool)
{
    if (fileBytes.empty())
        return Bitmap();
    const std::span<const std::uint8_t> file(fileBytes);
    std::shared_ptr<Bitmap::Data> data = describeBmp(file, file.size());
    if (data->layout == PixelLayout::RunLength) {
        decodeRunLengthInto(*data, file.subspan(data->pixelOffset, data->pixelBytes), pool);
        // The span passed to the decoder points into these bytes, so they may go to the pool only
        // once decoding is done.
        pool.give(std::move(fileBytes));
    } else {
        data->bytes = std::move(fileBytes);
    }
    return Bitmap(std::shared_ptr<const Bitmap::Data>(std::move(data)));
}

} // namespace

Bitmap readBmp(std::vector<std::uint8_t> fileBytes, BufferPool& pool)
{
    try {
        return readBmpBytes(std::move(fileBytes), pool);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

Bitmap readBmp(std::vector<std::uint8_t> fileBytes)
{
    BufferPool pool;
    return readBmp(std::move(fileBytes), pool);
}

Bitmap readBmp(std::span<const std::uint8_t> fileBytes)
{
    BufferPool pool;
    try {
        // Filled by assign rather than the range constructor, which GCC 12 at -O3 misreads as
        // freeing a pointer into the middle of the block.
        std::vector<std::uint8_t> copy;
        // The copy is made inside the try block so that running out of memory here is also
        // reported as EOutOfMemory.
        copy.assign(fileBytes.begin(), fileBytes.end());
        return readBmpBytes(std::move(copy), pool);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

} // namespace tamblewick
