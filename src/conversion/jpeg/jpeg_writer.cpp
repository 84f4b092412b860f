#include "conversion/jpeg/jpeg_writer.h"

#include "conversion/jpeg/jpeg_settings.h"
#include "conversion/pixels/jpeg_side_limit.h"
#include "errors/errors.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <cstdlib>
#include <exception>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>
// After jpeglib.h: the entropy coder's methods, to watch the MCUs on their way to it.
#include <jpegint.h>

namespace tamblewick {

namespace {

static_assert(JPEG_MAX_DIMENSION == kLargestJpegSide, "the side limit is the library's own");
// Not a code of the library: the sink raised an error of its own, kept in the destination.
constexpr int kSinkFailed = -1;

// libjpeg sees only the first member of each of these; the rest is ours.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int code;
};

struct Destination {
    jpeg_destination_mgr pub;
    ByteSink* sink;
    JOCTET* buffer;
    std::size_t size;
    std::exception_ptr failure; // what the sink raised, carried past libjpeg's frames
};

using EncodeMcu = boolean (*)(j_compress_ptr, JBLOCKROW*);

// Stands between the coefficient controller and the entropy coder, keeping what each MCU ends
// with: the coder's own running DC values are not to be had.
struct McuWatch {
    ScanEnd* end;
    EncodeMcu encode;
};

// Everything the C frame below touches, kept in plain structures so that a longjmp out of libjpeg
// skips no destructor.
struct Compression {
    jpeg_compress_struct cinfo;
    ErrorManager errors;
    Destination destination;
    McuWatch watch;
};

boolean watchMcu(j_compress_ptr cinfo, JBLOCKROW* blocks)
{
    const McuWatch& watch = *static_cast<McuWatch*>(cinfo->client_data);
    ScanEnd& end = *watch.end;
    for (int block = 0; block < cinfo->blocks_in_MCU; ++block)
        end.lastDc[static_cast<std::size_t>(cinfo->MCU_membership[block])] = blocks[block][0][0];
    end.endsWithEndOfBlock = blocks[cinfo->blocks_in_MCU - 1][0][DCTSIZE2 - 1] == 0;
    end.seen = true;
    return watch.encode(cinfo, blocks);
}

[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    errors->code = errors->pub.msg_code;
    std::longjmp(errors->jump, 1);
}

// Warnings and trace messages are neither shown nor kept.
void dropMessage(j_common_ptr, int) {}
void dropOutput(j_common_ptr) {}

Destination& destinationOf(j_compress_ptr cinfo)
{
    return *reinterpret_cast<Destination*>(cinfo->dest);
}

// Hands `count` bytes of the buffer to the sink; an error of the sink is kept and leaves libjpeg
// as an error of its own kind, once the handler's frame is gone.
void deliver(j_compress_ptr cinfo, std::size_t count)
{
    Destination& destination = destinationOf(cinfo);
    try {
        destination.sink->write({destination.buffer, count});
        return;
    } catch (...) {
        destination.failure = std::current_exception();
    }
    cinfo->err->msg_code = kSinkFailed;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
}

void initDestination(j_compress_ptr cinfo)
{
    Destination& destination = destinationOf(cinfo);
    destination.pub.next_output_byte = destination.buffer;
    destination.pub.free_in_buffer = destination.size;
}

boolean emptyOutputBuffer(j_compress_ptr cinfo)
{
    deliver(cinfo, destinationOf(cinfo).size);
    initDestination(cinfo);
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    const Destination& destination = destinationOf(cinfo);
    deliver(cinfo, destination.size - destination.pub.free_in_buffer);
}

J_COLOR_SPACE colourSpaceOf(RowFormat format)
{
    switch (format) {
    case RowFormat::Bgr3: return JCS_EXT_BGR;
    case RowFormat::Bgrx4: return JCS_EXT_BGRX;
    case RowFormat::Rgbx4: return JCS_EXT_RGBX;
    case RowFormat::Xbgr4: return JCS_EXT_XBGR;
    case RowFormat::Xrgb4: return JCS_EXT_XRGB;
    }
    return JCS_EXT_BGR;
}

// The libjpeg calls, in a frame that holds no object with a destructor: libjpeg's errors leave
// through longjmp back to the setjmp here. Returns 0, or the message code of the error. The
// source is asked for rows between libjpeg's calls, never from inside them, so its errors pass
// through no C frame.
int compress(Compression& c, RowSource& source, const JpegSettings& settings)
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

    c.cinfo.image_width = static_cast<JDIMENSION>(source.width());
    c.cinfo.image_height = static_cast<JDIMENSION>(source.height());
    const RowFormat format = source.format();
    c.cinfo.input_components = bytesPerPixel(format);
    c.cinfo.in_color_space = colourSpaceOf(format);
    applyJpegSettings(c.cinfo, settings);
    jpeg_start_compress(&c.cinfo, TRUE);
    if (c.watch.end != nullptr && c.cinfo.comps_in_scan <= ScanEnd::kMaxComponents) {
        c.cinfo.client_data = &c.watch;
        c.watch.encode = c.cinfo.entropy->encode_mcu;
        c.cinfo.entropy->encode_mcu = watchMcu;
    }
    while (c.cinfo.next_scanline < c.cinfo.image_height) {
        const std::span<const std::uint8_t* const> rows = source.rowsFrom(c.cinfo.next_scanline);
        // libjpeg takes rows as writable but only reads them.
        jpeg_write_scanlines(&c.cinfo, const_cast<JSAMPARRAY>(rows.data()), static_cast<JDIMENSION>(rows.size()));
    }
    jpeg_finish_compress(&c.cinfo);
    return 0;
}

struct DestroyCompressor {
    jpeg_compress_struct* cinfo;
    ~DestroyCompressor() { jpeg_destroy_compress(cinfo); } // harmless on a compressor never made
};

} // namespace

void JpegWriter::encode(RowSource& rows, const JpegSettings& settings, ByteSink& sink, ScanEnd* end)
{
    if (rows.width() <= 0 || rows.height() <= 0)
        return;
    // Refused before anything is asked of the source: a tiny file may declare a side of millions.
    if (!sidesFitInJpeg(rows.width(), rows.height()))
        throw sideTooLongError();

    if (output_.size() < kOutputBlockSize)
        output_.resize(kOutputBlockSize);
    auto compression = std::make_unique<Compression>(); // zeroed, as libjpeg expects
    compression->destination.sink = &sink;
    compression->destination.buffer = output_.data();
    compression->destination.size = output_.size();
    compression->watch.end = end;
    const DestroyCompressor destroy{&compression->cinfo};
    const int code = compress(*compression, rows, settings);
    if (code == 0)
        return;
    if (code == kSinkFailed && compression->destination.failure)
        std::rethrow_exception(compression->destination.failure);
    // The library's own allocations fail as its error code.
    if (code == JERR_OUT_OF_MEMORY)
        throw EOutOfMemory();
    if (code == JERR_IMAGE_TOO_BIG)
        throw sideTooLongError();
    throw EJPEG(code);
}

} // namespace tamblewick
