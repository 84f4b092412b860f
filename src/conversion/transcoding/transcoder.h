#pragma once
// Single-file transcoding: one listed bitmap name in the current directory becomes one JPEG file
// in the target folder. Raises one of the errors of errors/errors.h.
// A Transcoder keeps its large buffers from one file to the next; use one per thread.

#include "conversion/bmp/short_pixel_data.h"
#include "platform/output_folder.h"
#include "platform/pending_file.h"

#include <memory>
#include <optional>
#include <string>

namespace tamblewick {

class BandHelp;
class PictureHolder;

class Transcoder {
public:
    Transcoder();
    ~Transcoder();
    Transcoder(const Transcoder&) = delete;
    Transcoder& operator=(const Transcoder&) = delete;

    // Loads the listed name into `holder` and encodes it; the JPEG waits in the returned pending
    // file, and nothing appears under the output path until the caller commits it. With `help`,
    // a picture it says to split is encoded in bands, with the workers it offers, into the same bytes.
    // The target folder is a folder text, or one with folders below it reached without links.
    PendingFile prepare(const std::string& listedName, const OutputFolder& targetFolder, int quality,
                        PictureHolder& holder, BandHelp* help = nullptr);

    // Whether the pixel data of the file last prepared end before its last row: its JPEG shows
    // the missing rows as zero pixels, as the file's reading says. Nothing after a failure.
    const std::optional<ShortPixelData>& shortPixelData() const noexcept { return shortPixelData_; }

    // Whether the next files' JFIF headers state their bitmaps' declared resolution (default: 1:1).
    void keepDensity(bool keep) noexcept { keepDensity_ = keep; }

private:
    bool keepDensity_ = false;
    std::optional<ShortPixelData> shortPixelData_;
    struct Buffers;
    std::unique_ptr<Buffers> buffers_;
};

} // namespace tamblewick
