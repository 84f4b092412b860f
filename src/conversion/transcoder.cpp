#include "conversion/transcoder.h"

#include "conversion/bitmap.h"
#include "conversion/buffer_pool.h"
#include "errors/errors.h"
#include "conversion/jpeg_writer.h"
#include "conversion/output_path.h"
#include "conversion/picture_holder.h"
#include "conversion/picture_loader.h"

#include <cstdint>
#include <new>
#include <vector>

namespace tamblewick {

// Kept from one file to the next so that large pictures do not pay for fresh memory each time.
struct Transcoder::Buffers {
    JpegWriter writer;
    std::vector<std::uint8_t> jpeg;
    BufferPool pool;
    // A copy of the picture last loaded here: once the holder lets it go for the next one, this is
    // its only owner, and its storage goes back to the pool.
    Bitmap loaded;
};

namespace {

PendingFile transcodeFile(const std::string& listedName, const std::string& targetFolderText, int quality,
                          PictureHolder& holder, BufferPool& pool, Bitmap& loaded, JpegWriter& writer,
                          std::vector<std::uint8_t>& jpeg)
{
    // A holder that has already let the previous picture go (one made for each file) leaves this
    // copy its only owner: its storage can take this file.
    if (loaded.ownsPixelsAlone())
        pool.give(Bitmap::releaseBytes(std::move(loaded)));
    loadPicture(listedName, holder, pool);
    pool.give(Bitmap::releaseBytes(std::move(loaded)));
    loaded = *holder.bitmap();

    // Made before any work, so that a read-only earlier file or a missing folder is reported as the
    // failure to create the file that it is.
    PendingFile file(outputPath(targetFolderText, listedName));
    writer.encode(*holder.bitmap(), quality, jpeg);
    file.write(jpeg);
    return file;
}

} // namespace

Transcoder::Transcoder() : buffers_(std::make_unique<Buffers>()) {}

Transcoder::~Transcoder() = default;

PendingFile Transcoder::prepare(const std::string& listedName, const std::string& targetFolderText, int quality,
                                PictureHolder& holder)
{
    try {
        return transcodeFile(listedName, targetFolderText, quality, holder, buffers_->pool, buffers_->loaded,
                             buffers_->writer, buffers_->jpeg);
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
