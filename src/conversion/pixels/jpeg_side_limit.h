#pragma once
// The longest side a JPEG file can hold, and the error a longer one gets: the reader refuses to
// walk such a picture, the transcoder to split it, the writer to encode it, all by this one rule.

#include "errors/errors.h"

namespace tamblewick {

// In pixels; the encoder's own limit (libjpeg's JPEG_MAX_DIMENSION).
inline constexpr long long kLargestJpegSide = 65500;

// The message code of "JPEG error #%d" for a longer side, whatever the library's release numbers it.
inline constexpr int kSideTooLongCode = 40;

constexpr bool sidesFitInJpeg(long long width, long long height) noexcept
{
    return width <= kLargestJpegSide && height <= kLargestJpegSide;
}

inline EJPEG sideTooLongError()
{
    return EJPEG(kSideTooLongCode);
}

} // namespace tamblewick
