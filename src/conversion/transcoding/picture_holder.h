#pragma once
// The hidden picture control into which each bitmap is loaded. Nothing of it is ever shown, so it
// keeps what describes the last picture that loaded (its size and depth), not its pixels, which
// the encoder reads from the file as it needs them. Only a successful load replaces it: the rule
// for when a file counts as loaded, and for what a run leaves in the holder, is kept here.

#include "conversion/bmp/bitmap.h"

#include <optional>
#include <utility>

namespace tamblewick {

// What the holder keeps of a loaded picture.
struct HeldPicture {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0; // 0 for an empty picture
    bool empty() const noexcept { return width == 0 || height == 0; }
    bool operator==(const HeldPicture&) const = default;
};

class PictureHolder {
public:
    bool hasPicture() const noexcept { return picture_.has_value(); }
    // The last picture that loaded; null before the first.
    const HeldPicture* picture() const noexcept { return picture_ ? &*picture_ : nullptr; }
    void replace(const HeldPicture& picture) { picture_ = picture; }
    void replace(const Bitmap& bitmap) { replace(HeldPicture{bitmap.width(), bitmap.height(), bitmap.bitsPerPixel()}); }

private:
    std::optional<HeldPicture> picture_;
};

// One file's load into a holder. A file counts as loaded once its whole pixel data has been read
// without error, as the load of a one-step conversion reads it before anything else; only then
// does the holder show its picture.
class PictureLoad {
public:
    PictureLoad(PictureHolder& holder, const HeldPicture& picture) noexcept : holder_(holder), picture_(picture) {}
    // The whole pixel data has been read.
    void loaded()
    {
        holder_.replace(picture_);
        done_ = true;
    }
    bool done() const noexcept { return done_; }
    // What fails after the load in a one-step conversion (creating or writing the file, refusing a
    // picture too large to encode) leaves the file loaded if its pixel data read whole; asked only
    // when that decides it, since it may read the rest of the file.
    template <class ReadsAllPixelData> void failedAfterLoad(ReadsAllPixelData readsAllPixelData)
    {
        if (!done_ && readsAllPixelData())
            loaded();
    }

private:
    PictureHolder& holder_;
    const HeldPicture picture_;
    bool done_ = false;
};

// The picture a run leaves in the window's holder: that of the last file in list order that
// loaded, as a one-file-at-a-time run would have left it.
class RunPicture {
public:
    // Each file in list order, with the holder its step filled. A step fills it once its file
    // counts as loaded, so a file that failed before that leaves the run's picture as it was.
    void fileEnded(PictureHolder& fileHolder, bool failed)
    {
        if (!failed || fileHolder.hasPicture())
            latest_ = std::move(fileHolder);
    }
    // Into `holder`, unless no file loaded.
    void handTo(PictureHolder& holder)
    {
        if (latest_)
            holder = std::move(*latest_);
    }

private:
    std::optional<PictureHolder> latest_;
};

} // namespace tamblewick
