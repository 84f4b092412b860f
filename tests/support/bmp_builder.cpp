/*
 * Turns a BmpRecipe into the bytes of a bitmap file, and reads a decoded Bitmap back into a
 * 0xRRGGBB grid for comparison. buildBmp packs the pixels first, because the information header
 * carries their size, then adds masks and colour table behind the header, and from the length
 * reached so far works out where the pixels start. The 14-byte file header needs that position, so
 * it is made last and the other parts are appended to it. Numbers go through ByteWriter, which
 * makes them little-endian on any host.
 */
#include "bmp_builder.h"

#include "conversion/bmp/bitmap.h"

#include <algorithm>

namespace tamblewick::test {

namespace {

// A header size may be any 32-bit number; above this bound informationHeader leaves the header at
// the fields it wrote instead of allocating gigabytes.
constexpr std::uint32_t largestPaddedHeader = 64U << 10;
constexpr std::uint32_t largestGap = 64U << 20;

class ByteWriter {
public:
    // Appends to the caller's vector, which must outlive the writer. Whatever the vector already
    // holds stays in front, which lets buildBmp continue a finished header.
    explicit ByteWriter(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    void u8(std::uint32_t value) { bytes_.push_back(static_cast<std::uint8_t>(value)); }
    void u16(std::uint32_t value)
    {
        u8(value & 0xFF);
        u8((value >> 8) & 0xFF);
    }
    void u32(std::uint32_t value)
    {
        u16(value & 0xFFFF);
        u16(value >> 16);
    }

private:
    std::vector<std::uint8_t>& bytes_;
};

std::vector<std::uint8_t> informationHeader(const BmpRecipe& recipe, std::uint32_t imageSize)
{
    std::vector<std::uint8_t> header;
    ByteWriter out(header);
    out.u32(recipe.headerSize);
    out.u32(static_cast<std::uint32_t>(recipe.width));
    // The cast keeps the two's complement bits: a top-down height of 2 becomes -2 and is stored as
    // 0xFFFFFFFE.
    out.u32(static_cast<std::uint32_t>(recipe.topDown ? -recipe.height : recipe.height));
    out.u16(recipe.planes);
    out.u16(recipe.bitsPerPixel);
    out.u32(recipe.compression);
    out.u32(imageSize);
    out.u32(2835); // 72 dots per inch
    out.u32(2835);
    out.u32(recipe.coloursUsed);
    out.u32(0);
    // The fields above fill 40 bytes, so three masks end at byte 52. buildBmp tests for the
    // opposite size, so the masks are written once.
    const bool masksInside = recipe.headerSize >= 52 && recipe.masks.has_value();
    if (masksInside)
        for (const std::uint32_t mask : *recipe.masks)
            out.u32(mask);
    // This also shortens: a header size of 20 keeps just the first 20 of the bytes written above.
    if (recipe.headerSize <= largestPaddedHeader)
        header.resize(std::max<std::uint32_t>(recipe.headerSize, 4), 0); // the size field itself always stays
    return header;
}

std::vector<std::uint8_t> coreHeader(const BmpRecipe& recipe)
{
    std::vector<std::uint8_t> header;
    ByteWriter out(header);
    out.u32(12);
    out.u16(static_cast<std::uint32_t>(recipe.width));
    out.u16(static_cast<std::uint32_t>(recipe.height));
    out.u16(recipe.planes);
    out.u16(recipe.bitsPerPixel);
    return header;
}

void packRow(const std::vector<std::uint32_t>& row, int bitsPerPixel, std::vector<std::uint8_t>& out)
{
    // Padding is measured from here, since `out` may already hold earlier rows. Three 24-bit
    // pixels take 9 bytes and get 3 zeros.
    const std::size_t start = out.size();
    ByteWriter writer(out);
    if (bitsPerPixel < 8) {
        const int perByte = 8 / bitsPerPixel;
        for (std::size_t x = 0; x < row.size(); x += static_cast<std::size_t>(perByte)) {
            std::uint32_t byte = 0;
            for (int i = 0; i < perByte; ++i) {
                const std::size_t at = x + static_cast<std::size_t>(i);
                const std::uint32_t value = at < row.size() ? row[at] : 0;
                // The leftmost pixel takes the highest bits: at 4 bits, the values 0xA and 0x3 are
                // shifted by 4 and 0 and give 0xA3. The mask keeps an oversized value out of its
                // neighbours' bits.
                byte |= (value & ((1U << bitsPerPixel) - 1U)) << (8 - bitsPerPixel * (i + 1));
            }
            writer.u8(byte);
        }
    } else {
        for (const std::uint32_t value : row) {
            if (bitsPerPixel == 8)
                writer.u8(value);
            else if (bitsPerPixel == 16)
                writer.u16(value);
            else if (bitsPerPixel == 24) {
                writer.u8(value & 0xFF);
                writer.u8((value >> 8) & 0xFF);
                writer.u8((value >> 16) & 0xFF);
            } else
                writer.u32(value);
        }
    }
    while ((out.size() - start) % 4 != 0)
        out.push_back(0);
}

} // namespace

std::vector<std::uint8_t> packRows(const BmpRecipe& recipe)
{
    std::vector<std::uint8_t> pixels;
    if (recipe.topDown && recipe.headerSize != 12) { // a core header is always bottom row first
        for (const auto& row : recipe.rows)
            packRow(row, recipe.bitsPerPixel, pixels);
    } else {
        for (auto row = recipe.rows.rbegin(); row != recipe.rows.rend(); ++row)
            packRow(*row, recipe.bitsPerPixel, pixels);
    }
    return pixels;
}

std::vector<std::uint8_t> buildBmp(const BmpRecipe& recipe)
{
    const std::vector<std::uint8_t> pixels = recipe.rawPixels.empty() ? packRows(recipe) : recipe.rawPixels;
    const bool core = recipe.headerSize == 12;

    std::vector<std::uint8_t> afterFileHeader = core
        ? coreHeader(recipe)
        : informationHeader(recipe, recipe.imageSize.value_or(static_cast<std::uint32_t>(pixels.size())));
    ByteWriter out(afterFileHeader);
    // A core header, at 12 bytes, also takes this path when the recipe has masks.
    if (recipe.masks && recipe.headerSize < 52)
        for (const std::uint32_t mask : *recipe.masks)
            out.u32(mask);
    for (const BmpColour& colour : recipe.palette) {
        out.u8(colour.blue);
        out.u8(colour.green);
        out.u8(colour.red);
        if (!core)
            out.u8(0);
    }

    const auto tableEnd = static_cast<std::uint32_t>(14 + afterFileHeader.size());
    const std::uint32_t offsetField = recipe.pixelOffset.value_or(tableEnd);
    // With the table ending at 54, an offset of 70 leaves a 16-byte gap, while an offset of 10
    // stays in the field and the pixels start at 54. The first comparison keeps the unsigned
    // subtraction from wrapping.
    const std::uint32_t pixelStart =
        offsetField > tableEnd && offsetField - tableEnd <= largestGap ? offsetField : tableEnd;
    const std::size_t fileSize = pixelStart + pixels.size();

    std::vector<std::uint8_t> file;
    ByteWriter header(file);
    header.u8('B');
    header.u8('M');
    header.u32(static_cast<std::uint32_t>(fileSize));
    header.u32(0);
    header.u32(offsetField);
    file.insert(file.end(), afterFileHeader.begin(), afterFileHeader.end());
    // The file is tableEnd bytes long here and pixelStart is not smaller, so this can add filler
    // but cannot cut the table.
    file.resize(pixelStart, 0xEE);
    file.insert(file.end(), pixels.begin(), pixels.end());
    // The size field written above still gives the full length.
    if (recipe.truncateTo && *recipe.truncateTo < file.size())
        file.resize(*recipe.truncateTo);
    return file;
}

PixelGrid pixelsOf(const Bitmap& bitmap)
{
    const auto width = static_cast<std::size_t>(bitmap.width());
    std::vector<std::uint8_t> scratch(width * 3);
    PixelGrid grid;
    for (int y = 0; y < bitmap.height(); ++y) {
        const std::uint8_t* row = bitmap.bgrRow(y, scratch.data());
        std::vector<std::uint32_t>& pixels = grid.emplace_back(width);
        // The row holds blue, green, red: the bytes 10, 20, 30 become 0x1E140A.
        for (std::size_t x = 0; x < width; ++x)
            pixels[x] = static_cast<std::uint32_t>(row[x * 3 + 2] << 16 | row[x * 3 + 1] << 8 | row[x * 3]);
    }
    return grid;
}

} // namespace tamblewick::test
