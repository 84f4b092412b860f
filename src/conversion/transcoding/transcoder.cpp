#include "conversion/transcoding/transcoder.h"

#include "conversion/bmp/bmp_band_reader.h"
#include "conversion/jpeg/jpeg_writer.h"
#include "conversion/transcoding/output_path.h"
#include "conversion/transcoding/picture_holder.h"
#include "conversion/transcoding/picture_bands.h"
#include "conversion/transcoding/picture_loader.h"
#include "errors/errors.h"
#include "platform/file_stream.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace tamblewick {

namespace {

// Sides beyond this are refused by the encoder itself, which a picture encoded whole reports.
constexpr int kLargestSide = 65500;

// The JPEG file's bytes go to the pending file as the encoder makes them.
class PendingFileSink final : public ByteSink {
public:
    explicit PendingFileSink(PendingFile& file) noexcept : file_(file) {}
    void write(std::span<const std::uint8_t> bytes) override { file_.write(bytes); }

private:
    PendingFile& file_;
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

// Kept from one file to the next, so that the buffers are made once per thread.
struct Transcoder::Buffers {
    BmpBandReader reader;
    JpegWriter writer;
};

Transcoder::Transcoder() : buffers_(std::make_unique<Buffers>()) {}

Transcoder::~Transcoder() = default;

PendingFile Transcoder::prepare(const std::string& listedName, const std::string& targetFolderText, int quality,
                                PictureHolder& holder, BandHelp* help)
{
    try {
        requireBitmapName(listedName);
        BmpBandReader& reader = buffers_->reader;
        std::uint64_t size = 0;
        FileDescriptor file = openFileForReading(listedName, size);
        const int descriptor = file.get();
        reader.open(std::move(file), size);
        const CloseReader closeWhenDone{reader};
        holder.replace(HeldPicture{reader.width(), reader.height(), reader.bitsPerPixel()});

        // Made before any work, so that a read-only earlier file or a missing folder is reported as
        // the failure to create the file that it is.
        PendingFile pending(outputPath(targetFolderText, listedName));
        PendingFileSink sink(pending);
        const auto [perMetreX, perMetreY] = reader.pixelsPerMetre();
        const JpegSettings settings{quality, keepDensity_ ? densityFromPixelsPerMetre(perMetreX, perMetreY) : std::nullopt};
        buffers_->writer.setDensity(settings.density);
        const int width = reader.width();
        const int height = reader.height();
        const int bandRows = help != nullptr && width > 0 && height > 0 && width <= kLargestSide && height <= kLargestSide
                                 ? help->bandRows(width, height)
                                 : 0;
        if (bandRows <= 0 || height <= bandRows) {
            buffers_->writer.encode(reader, quality, sink);
            return pending;
        }
        std::vector<int> starts;
        for (int row = 0; row < height; row += bandRows)
            starts.push_back(row);
        const OfferedBands offered(*help, std::make_shared<PictureBands>(descriptor, size, settings, std::move(starts), height,
                                                                         help->window(), [help] { help->changed(); }));
        offered.bands->encode(reader, buffers_->writer, sink);
        return pending;
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

void Transcoder::transcode(const std::string& listedName, const std::string& targetFolderText, int quality,
                           PictureHolder& holder)
{
    prepare(listedName, targetFolderText, quality, holder).commit();
}

} // namespace tamblewick
