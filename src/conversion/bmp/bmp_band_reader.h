#pragma once
// A bitmap file read for the encoder as the encoder asks for it: the headers and colour table
// when the file is opened, then the pixels a band of rows at a time, each band read from its
// place in the file. Memory follows the picture's width, not its area, and only the bytes the
// header declares are ever read. A run-length file, whose rows cannot be found without walking all
// that comes before them, is walked once when opened: a picture whose indices fit in a band is
// decoded whole in that walk; a larger one has where each row begins noted, and its bands are then
// decoded from there. The buffers stay from one file to the next; use one reader per thread.

#include "conversion/bmp/bitmap.h"
#include "conversion/bmp/bmp_bitmap_data.h"
#include "conversion/bmp/bmp_run_length.h"
#include "conversion/bmp/short_pixel_data.h"
#include "conversion/pixels/row_source.h"
#include "platform/file_stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tamblewick {

class BmpBandReader final : public RowSource {
public:
    // Bands hold about this many bytes of stored or widened rows, and never fewer than
    // kMinBandRows rows.
    static constexpr std::size_t kBandBytes = std::size_t{1} << 20;
    static constexpr std::size_t kMinBandRows = 16;

    // Takes `file` (`fileSize` bytes when opened) and reads its description: an empty file is an
    // empty picture; otherwise the errors of the BMP reader (EReadError, EInvalidGraphic,
    // EOutOfMemory, std::bad_alloc) for a file that describes no picture. The previous file is let
    // go first.
    void open(FileDescriptor file, std::uint64_t fileSize);
    // Lets the file go; the buffers stay.
    void close() noexcept;

    int width() const override { return data_ ? data_->width : 0; }
    int height() const override { return data_ ? data_->height : 0; }
    int bitsPerPixel() const noexcept { return data_ ? data_->bitsPerPixel : 0; }
    // The open file's declared resolution in pixels per metre, horizontal then vertical; 0 for
    // none.
    std::pair<std::int32_t, std::int32_t> pixelsPerMetre() const;
    // Whether the open file's pixel data end before its last row, and where: known from the
    // file's length and header, and for run-length data from the walk made when it was opened.
    std::optional<ShortPixelData> shortPixelData() const;
    RowFormat format() const override { return format_; }
    std::span<const std::uint8_t* const> rowsFrom(std::size_t first) override;

    // Reads all of the open file's pixel data that the rows were not asked for, as a load of the
    // whole picture would, without widening any; false when a read fails. A run-length file's
    // data were all read when it was opened.
    bool readsAllPixelData() noexcept;

private:
    void prepareBuffers();
    // When opening a run-length file: its indices whole when they fit in a band, else where each
    // of its rows begins.
    void decodeOrFindRunLengthRows();
    std::size_t pixelBytes() const noexcept; // of the rows handed to the encoder

    FileDescriptor file_;
    std::uint64_t fileSize_ = 0;
    std::shared_ptr<Bitmap::Data> data_;
    RunLengthFileStream runLength_;
    RowFormat format_ = RowFormat::Bgr3;
    bool storedRowsServe_ = false; // the file's full rows are in the encoder's format as they stand
    std::size_t bandRows_ = 0;

    std::vector<std::uint8_t> prefix_; // the headers and colour table
    std::vector<std::uint8_t> band_; // stored rows as the file holds them, or run-length indices
    std::vector<std::uint8_t> scratch_; // widened rows, in the format handed to the encoder
    std::vector<const std::uint8_t*> rows_;
    std::vector<RunLengthRowEntry> runLengthRows_; // where the run-length stream enters each row
    bool runLengthWhole_ = false; // band_ holds every row's indices
    std::size_t runLengthWholeRows_ = 0; // the rows the run-length data hold in full
    std::vector<std::uint8_t> runLengthWindow_; // the part of the run-length stream being walked
};

} // namespace tamblewick
