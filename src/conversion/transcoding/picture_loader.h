#pragma once
// Which reader a picture file's name calls for, by its extension.

#include <optional>
#include <string>
#include <string_view>

namespace tamblewick {

enum class PictureFormat { Metafile, Icon, Bitmap, Jpeg };

// The characters after the last "." of `name`, or nothing when no "." is there or a "/", "\" or
// ":" follows the last one. Letter case is kept.
std::string_view pictureExtension(std::string_view name);

// The format that the known-extensions table gives for `extension`, whatever its letter case.
std::optional<PictureFormat> pictureFormatFor(std::string_view extension);

// Refuses a name whose extension does not call for the bitmap reader: EInvalidGraphic with
// "Unknown picture file extension (.%s)" for an unknown one, and for the known formats that are
// not bitmaps, which this program does not read.
void requireBitmapName(const std::string& name);

} // namespace tamblewick
