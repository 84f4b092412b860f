#include "conversion/transcoding/transcoder.h"

#include "conversion/bmp/bmp_band_reader.h"
#include "conversion/jpeg/jpeg_writer.h"
#include "conversion/pixels/jpeg_side_limit.h"
#include "conversion/transcoding/output_path.h"
#include "conversion/transcoding/picture_bands.h"
#include "conversion/transcoding/picture_holder.h"
#include "conversion/transcoding/picture_loader.h"
#include "platform/file_stream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tamblewick {

namespace {

// The JPEG file's bytes go to the pending file as the encoder makes them; a write that fails is
// noted, so that it is not taken for a failure to read the picture.
class PendingFileSink final : public ByteSink {
public:
    PendingFileSink(PendingFile& file, bool& failed) noexcept : file_(file), failed_(failed) {}
    void write(std::span<const std::uint8_t> bytes) override
    {
        try {
            file_.write(bytes);
        } catch (...) {
            failed_ = true;
            throw;
        }
    }

private:
    PendingFile& file_;
    bool& failed_;
};

// The reader's rows as the encoder asks for them: the load is recorded when the last is delivered.
class RecordingRows final : public RowSource {
public:
    RecordingRows(BmpBandReader& reader, PictureLoad& load) noexcept : reader_(reader), load_(load) {}
    int width() const override { return reader_.width(); }
    int height() const override { return reader_.height(); }
    RowFormat format() const override { return reader_.format(); }
    std::span<const std::uint8_t* const> rowsFrom(std::size_t first) override
    {
        const std::span<const std::uint8_t* const> rows = reader_.rowsFrom(first);
        if (first + rows.size() >= static_cast<std::size_t>(reader_.height()))
            load_.loaded();
        return rows;
    }

private:
    BmpBandReader& reader_;
    PictureLoad& load_;
};

// The bands of one picture, open to the other workers until the picture is done, however it ends.
struct OfferedBands {
    BandHelp& help;
    std::shared_ptr<PictureBands> bands;
    OfferedBands(BandHelp& bandHelp, std::shared_ptr<PictureBands> offered) : help(bandHelp), bands(std::move(offered))
    {
        help.offer(bands);
    }
    ~OfferedBands() { help.withdraw(bands); }
    OfferedBands(const OfferedBands&) = delete;
    OfferedBands& operator=(const OfferedBands&) = delete;
};

// Lets the file go when the step ends, however it ends.
struct CloseReader {
    BmpBandReader& reader;
    ~CloseReader() { reader.close(); }
};

} // namespace

// Kept from one file to the next, so that the buffers are made, and the target folder opened, once
// per thread.
struct Transcoder::Buffers {
    BmpBandReader reader;
    JpegWriter writer;
    LastOpenedFolder target;
};

Transcoder::Transcoder() : buffers_(std::make_unique<Buffers>()) {}

Transcoder::~Transcoder() = default;

PendingFile Transcoder::prepare(const std::string& listedName, const OutputFolder& targetFolder, int quality,
                                PictureHolder& holder, BandHelp* help)
{
    shortPixelData_.reset();
    requireBitmapName(listedName);
    BmpBandReader& reader = buffers_->reader;
    std::uint64_t size = 0;
    FileDescriptor file = openFileForReading(listedName, size);
    const int descriptor = file.get();
    reader.open(std::move(file), size);
    const CloseReader closeWhenDone{reader};
    const int width = reader.width();
    const int height = reader.height();
    PictureLoad load(holder, HeldPicture{width, height, reader.bitsPerPixel()});
    bool outputFailed = true; // until the file is made, then when a write fails
    try {
        // Made before any work, so that a read-only earlier file or a missing folder is reported
        // as the failure to create the file that it is.
        PendingFile pending(targetFolder, outputName(listedName), buffers_->target);
        outputFailed = false;
        PendingFileSink sink(pending, outputFailed);
        const auto [perMetreX, perMetreY] = reader.pixelsPerMetre();
        const JpegSettings settings{quality,
                                    keepDensity_ ? densityFromPixelsPerMetre(perMetreX, perMetreY) : std::nullopt};
        const int bandRows = help != nullptr && width > 0 && height > 0 && sidesFitInJpeg(width, height)
            ? help->bandRows(width, height)
            : 0;
        if (bandRows <= 0 || height <= bandRows) {
            RecordingRows rows(reader, load);
            buffers_->writer.encode(rows, settings, sink);
        } else {
            const OfferedBands offered(
                *help,
                std::make_shared<PictureBands>(descriptor, size, settings, bandStarts(height, bandRows), height,
                                               help->bandsAheadOfJoin(), [help] { help->bandMayBeTaken(); }));
            offered.bands->encode(reader, buffers_->writer, sink);
        }
        if (!load.done()) // every band joined, or a picture without rows
            load.loaded();
        shortPixelData_ = reader.shortPixelData();
        // Its wait for the disk is the caller's: the engine lets it overlap the next file.
        return pending;
    } catch (...) {
        if (outputFailed || !sidesFitInJpeg(width, height))
            load.failedAfterLoad([&reader] { return reader.readsAllPixelData(); });
        throw;
    }
}

} // namespace tamblewick
