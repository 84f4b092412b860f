#pragma once
// The hidden picture control into which each bitmap is loaded. Nothing of it is ever shown, so it
// keeps what describes the last picture that loaded (its size and depth), not its pixels, which
// the encoder reads from the file as it needs them. Only a successful load replaces it.

#include "conversion/bmp/bitmap.h"

#include <optional>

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

} // namespace tamblewick
