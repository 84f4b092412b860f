#pragma once
// The hidden picture control into which each bitmap is loaded. It keeps the last bitmap that
// loaded; only a successful load replaces it.

#include "conversion/bitmap.h"

#include <optional>
#include <utility>

namespace tamblewick {

class PictureHolder {
public:
    bool hasPicture() const noexcept { return bitmap_.has_value(); }
    const Bitmap* bitmap() const noexcept { return bitmap_ ? &*bitmap_ : nullptr; }
    void replace(Bitmap bitmap) { bitmap_ = std::move(bitmap); }

private:
    std::optional<Bitmap> bitmap_;
};

} // namespace tamblewick
