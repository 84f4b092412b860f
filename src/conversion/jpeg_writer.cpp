#include "conversion/jpeg_writer.h"

#include "conversion/bitmap.h"
#include "errors/errors.h"
#include "platform/huge_pages.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <cstdlib>
#include <memory>
#include <new>

#include <jerror.h>
#include <jpeglib.h>

namespace tamblewick {

namespace {

constexpr std::size_t kDestinationBufferSize = 4096;
// Rows per jpeg_write_scanlines call: one MCU row of a 2x2-sampled picture.
constexpr int kRowsPerBatch = 16;
// The code a side over JPEG_MAX_DIMENSION is reported with, whatever this release numbers it.
constexpr int kImageTooBigCode = 40;

// libjpeg sees only the first member of each of these; the rest is ours.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int code;
};

struct Destination {
    jpeg_destination_mgr pub;
    std::vector<std::uint8_t>* bytes;
    JOCTET buffer[kDestinationBufferSize];
};

// Rows handed to the compressor, top row first: straight from the bitmap when it holds them as
// blue, green, red, widened into the scratch rows otherwise.
struct RowFeed {
    const Bitmap* bitmap;
    std::uint8_t* scratch;
    std::size_t rowBytes;
    JSAMPROW rows[kRowsPerBatch];

    JDIMENSION fill(JDIMENSION firstRow, JDIMENSION height)
    {
        const JDIMENSION count = std::min<JDIMENSION>(kRowsPerBatch, height - firstRow);
        for (JDIMENSION i = 0; i < count; ++i) {
            const std::uint8_t* row = bitmap->bgrRow(static_cast<int>(firstRow + i), scratch + i * rowBytes);
            // libjpeg takes rows as writable but only reads them.
            rows[i] = const_cast<JSAMPROW>(row);
        }
        return count;
    }
};

// Everything the C frame below touches, kept in plain C structures so that a longjmp out of
// libjpeg skips no destructor.
struct Compression {
    jpeg_compress_struct cinfo;
    ErrorManager errors;
    Destination destination;
};

[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    errors->code = errors->pub.msg_code;
    std::longjmp(errors->jump, 1);
}

// Warnings and trace messages are neither shown nor kept.
void dropMessage(j_common_ptr, int) {}
void dropOutput(j_common_ptr) {}

[[noreturn]] void failOutOfMemory(j_compress_ptr cinfo)
{
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
    std::abort(); // error_exit does not return
}

Destination& destinationOf(j_compress_ptr cinfo)
{
    return *reinterpret_cast<Destination*>(cinfo->dest);
}

// Appends without letting an exception reach libjpeg's frames.
bool append(Destination& destination, std::size_t count) noexcept
{
    std::vector<std::uint8_t>& bytes = *destination.bytes;
    try {
        if (bytes.size() + count > bytes.capacity())
            reserveAdvised(bytes, std::max(bytes.capacity() * 2, bytes.size() + count));
        bytes.insert(bytes.end(), destination.buffer, destination.buffer + count);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void initDestination(j_compress_ptr cinfo)
{
    Destination& destination = destinationOf(cinfo);
    destination.pub.next_output_byte = destination.buffer;
    destination.pub.free_in_buffer = kDestinationBufferSize;
}

boolean emptyOutputBuffer(j_compress_ptr cinfo)
{
    Destination& destination = destinationOf(cinfo);
    if (!append(destination, kDestinationBufferSize))
        failOutOfMemory(cinfo);
    initDestination(cinfo);
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    Destination& destination = destinationOf(cinfo);
    if (!append(destination, kDestinationBufferSize - destination.pub.free_in_buffer))
        failOutOfMemory(cinfo);
}

// The libjpeg calls, in a frame that holds no object with a destructor: libjpeg's errors leave
// through longjmp back to the setjmp here. Returns 0, or the message code of the error.
int compress(Compression& c, RowFeed& feed, JDIMENSION width, JDIMENSION height, int quality)
{
    c.cinfo.err = jpeg_std_error(&c.errors.pub);
    c.errors.pub.error_exit = errorExit;
    c.errors.pub.emit_message = dropMessage;
    c.errors.pub.output_message = dropOutput;
    if (setjmp(c.errors.jump) != 0)
        return c.errors.code;

    jpeg_create_compress(&c.cinfo);

    c.destination.pub.init_destination = initDestination;
    c.destination.pub.empty_output_buffer = emptyOutputBuffer;
    c.destination.pub.term_destination = termDestination;
    c.cinfo.dest = &c.destination.pub;

    c.cinfo.image_width = width;
    c.cinfo.image_height = height;
    c.cinfo.input_components = 3;
    // The rows are blue, green, red as the bitmap holds them, so they need no reordering.
    c.cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c.cinfo);
    c.cinfo.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&c.cinfo, quality, TRUE);
    jpeg_start_compress(&c.cinfo, TRUE);
    while (c.cinfo.next_scanline < c.cinfo.image_height) {
        const JDIMENSION count = feed.fill(c.cinfo.next_scanline, height);
        jpeg_write_scanlines(&c.cinfo, feed.rows, count);
    }
    jpeg_finish_compress(&c.cinfo);
    return 0;
}

struct DestroyCompressor {
    jpeg_compress_struct* cinfo;
    ~DestroyCompressor() { jpeg_destroy_compress(cinfo); } // harmless on a compressor never made
};

} // namespace

void JpegWriter::encode(const Bitmap& bitmap, int quality, std::vector<std::uint8_t>& jpeg)
{
    jpeg.clear();
    if (bitmap.empty())
        return;

    const auto width = static_cast<JDIMENSION>(bitmap.width());
    const auto height = static_cast<JDIMENSION>(bitmap.height());
    // Refused before any row buffer is taken: a tiny file may declare a side of millions.
    if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
        throw EJPEG(kImageTooBigCode);
    const std::size_t rowBytes = std::size_t{width} * 3;
    if (scratch_.size() < rowBytes * kRowsPerBatch)
        scratch_.resize(rowBytes * kRowsPerBatch);

    auto compression = std::make_unique<Compression>(); // zeroed, as libjpeg expects
    compression->destination.bytes = &jpeg;
    RowFeed feed{&bitmap, scratch_.data(), rowBytes, {}};

    int code = 0;
    {
        const DestroyCompressor destroy{&compression->cinfo};
        code = compress(*compression, feed, width, height, quality);
    }
    if (code == 0)
        return;
    jpeg.clear();
    if (code == JERR_OUT_OF_MEMORY)
        throw EOutOfMemory();
    throw EJPEG(code == JERR_IMAGE_TOO_BIG ? kImageTooBigCode : code);
}

} // namespace tamblewick
