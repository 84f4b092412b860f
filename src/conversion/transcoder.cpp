#include "conversion/transcoder.h"

#include "conversion/jpeg_writer.h"
#include "conversion/output_path.h"
#include "conversion/picture_holder.h"
#include "conversion/picture_loader.h"
#include "platform/safe_replace.h"

#include <cstdint>
#include <vector>

namespace tamblewick {

// Kept from one file to the next so that large pictures do not pay for fresh memory each time.
struct Transcoder::Buffers {
    JpegWriter writer;
    std::vector<std::uint8_t> jpeg;
};

Transcoder::Transcoder() : buffers_(std::make_unique<Buffers>()) {}

Transcoder::~Transcoder() = default;

void Transcoder::transcode(const std::string& listedName, const std::string& targetFolderText, int quality,
                           PictureHolder& holder)
{
    loadPicture(listedName, holder);

    const std::string path = outputPath(targetFolderText, listedName);
    // Refuse before any work, so that a read-only earlier file or a missing folder is reported
    // as the failure to create the file that it is.
    checkFileCreatable(path);

    buffers_->writer.encode(*holder.bitmap(), quality, buffers_->jpeg);
    replaceFile(path, buffers_->jpeg);
}

} // namespace tamblewick
