/*
 * Decides from a file name alone whether the bitmap reader may take it. The extension is cut from
 * the name, looked up without regard to ASCII letter case in a fixed table, and anything but a
 * bitmap is refused by exception before a file is opened here.
 */
#include "conversion/transcoding/picture_loader.h"

#include "errors/errors.h"

#include <algorithm>
#include <array>

namespace tamblewick {

namespace {

struct KnownExtension {
    std::string_view extension;
    PictureFormat format;
};

// In the order the formats are registered; a later entry wins over an earlier one.
constexpr std::array<KnownExtension, 6> kKnownExtensions{{
    {"wmf", PictureFormat::Metafile},
    {"emf", PictureFormat::Metafile},
    {"ico", PictureFormat::Icon},
    {"bmp", PictureFormat::Bitmap},
    {"jpeg", PictureFormat::Jpeg},
    {"jpg", PictureFormat::Jpeg},
}};

char asciiLower(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// `lowered` must already be lower case, as the table's entries are. Sizes are compared first
// because std::equal reads as many characters from `text` as `lowered` has.
bool equalsLowered(std::string_view lowered, std::string_view text) noexcept
{
    return lowered.size() == text.size()
        && std::equal(lowered.begin(), lowered.end(), text.begin(), [](char l, char t) { return l == asciiLower(t); });
}

} // namespace

std::string_view pictureExtension(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    const std::string_view extension = name.substr(dot + 1);
    // The last dot may belong to a folder: "dir.d/file" yields "d/file", which is no extension.
    if (extension.find_first_of("/\\:") != std::string_view::npos)
        return {};
    return extension;
}

std::optional<PictureFormat> pictureFormatFor(std::string_view extension)
{
    // Searching from the back is what lets a later entry win.
    const auto found =
        std::find_if(kKnownExtensions.rbegin(), kKnownExtensions.rend(),
                     [extension](const KnownExtension& known) { return equalsLowered(known.extension, extension); });
    if (found == kKnownExtensions.rend())
        return std::nullopt;
    return found->format;
}

void requireBitmapName(const std::string& name)
{
    const std::string_view extension = pictureExtension(name);
    const std::optional<PictureFormat> format = pictureFormatFor(extension);
    // A name without an extension ends here too, since empty text matches no entry; "a.JPG" is
    // known and fails at the next check.
    if (!format)
        throw EInvalidGraphic::unknownExtension(extension);
    // A run lists only "*.bmp" names; the other registered formats have no reader here.
    if (*format != PictureFormat::Bitmap)
        throw EInvalidGraphic("Picture file format not supported (." + std::string(extension) + ")");
}

} // namespace tamblewick
