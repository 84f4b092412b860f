// Every storage layout widened on each path this machine can take, the plain tables and every
// vector variant: at each width from 1 to 33 pixels, so that every remainder of a vector is met,
// for masks of every width, for palettes shorter than their depth allows, and for run-length
// pictures written up to their last row or broken off at the edges of their codes and bands. The
// pixels are checked as both readers hand them on: the picture read whole, and the rows a band
// reader gives the encoder.

#include "conversion/bmp/bmp_band_reader.h"
#include "conversion/bmp/bmp_reader.h"
#include "conversion/bmp/pixel_widening_simd.h"
#include "platform/file_stream.h"
#include "support/bmp_builder.h"
#include "support/temp_dir.h"
#include "whole_picture/bitmap_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tamblewick {

void PrintTo(WideningVariant variant, std::ostream* out)
{
    *out << wideningVariantName(variant);
}

namespace {

using test::BmpColour;
using test::BmpRecipe;
using test::PixelGrid;

constexpr int kWidestRow = 33;

// A channel of a bit-field pixel as the format means it: the bits under the mask, cut to their 8
// highest, scaled from their own full value to 255 and rounded to the nearest.
std::uint32_t expectedChannel(std::uint32_t pixel, std::uint32_t mask)
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    std::uint32_t value = (pixel & mask) >> shift;
    int bits = std::bit_width(mask >> shift);
    if (bits > 8) {
        value >>= bits - 8;
        bits = 8;
    }
    return static_cast<std::uint32_t>(std::lround(value * 255.0 / ((1U << bits) - 1U)));
}

// Pixel values that run through every bit pattern soon, the same on every run.
class PixelValues {
public:
    std::uint32_t next()
    {
        state_ = state_ * 1664525U + 1013904223U;
        return state_ ^ (state_ >> 15);
    }

private:
    std::uint32_t state_ = 12345;
};

const char* skipReason(WideningVariant variant)
{
    switch (variant) {
    case WideningVariant::Ssse3: return "this is not amd64 or the processor lacks SSSE3";
    case WideningVariant::Avx2: return "this is not amd64 or the processor lacks AVX2";
    default: return "this build has no vector path for its architecture";
    }
}

class WideningPath : public testing::TestWithParam<WideningVariant> {
protected:
    void SetUp() override
    {
        const std::vector<WideningVariant> available = availableWideningVariants();
        if (std::find(available.begin(), available.end(), GetParam()) == available.end()) {
            GTEST_SKIP() << wideningVariantName(GetParam()) << " does not run here: " << skipReason(GetParam());
        }
        forceWideningVariant(GetParam());
    }
    void TearDown() override { forceWideningVariant(std::nullopt); }

    // The rows a band reader hands the encoder, whatever their pixel format, as 0xRRGGBB.
    // One pixel of a row in `format`, as 0xRRGGBB.
    static std::uint32_t rgbOf(RowFormat format, const std::uint8_t* pixel)
    {
        const auto rgb = [](unsigned red, unsigned green, unsigned blue) {
            return static_cast<std::uint32_t>(red << 16 | green << 8 | blue);
        };
        switch (format) {
        case RowFormat::Bgr3:
        case RowFormat::Bgrx4: return rgb(pixel[2], pixel[1], pixel[0]);
        case RowFormat::Rgbx4: return rgb(pixel[0], pixel[1], pixel[2]);
        case RowFormat::Xbgr4: return rgb(pixel[3], pixel[2], pixel[1]);
        case RowFormat::Xrgb4: return rgb(pixel[1], pixel[2], pixel[3]);
        }
        return 0;
    }

    PixelGrid bandRowsOf(const std::vector<std::uint8_t>& file) const
    {
        BmpBandReader reader;
        return bandRowsOf(file, reader);
    }
    // The same through `reader`, whose buffers may hold an earlier picture's rows.
    PixelGrid bandRowsOf(const std::vector<std::uint8_t>& file, BmpBandReader& reader) const
    {
        const std::filesystem::path path = dir_.writeFile("picture.bmp", file);
        std::uint64_t size = 0;
        FileDescriptor descriptor = openFileForReading(path.string(), size);
        reader.open(std::move(descriptor), size);
        const RowFormat format = reader.format();
        const auto pixelBytes = static_cast<std::size_t>(bytesPerPixel(format));
        PixelGrid grid;
        while (grid.size() < static_cast<std::size_t>(reader.height())) {
            for (const std::uint8_t* row : reader.rowsFrom(grid.size())) {
                std::vector<std::uint32_t> pixels;
                for (int x = 0; x < reader.width(); ++x, row += pixelBytes)
                    pixels.push_back(rgbOf(format, row));
                grid.push_back(std::move(pixels));
            }
        }
        return grid;
    }

    void expectPixels(const BmpRecipe& recipe, const PixelGrid& expected) const
    {
        const std::vector<std::uint8_t> file = test::buildBmp(recipe);
        EXPECT_EQ(test::pixelsOf(readBmp(file)), expected) << "read whole";
        EXPECT_EQ(bandRowsOf(file), expected) << "read in bands";
    }

    test::TempDir dir_;
};

// A picture of `width` x 2 bit-field pixels under the masks (red, green, blue), or the default
// layout without them, with the pixels expected of it.
void bitFieldPicture(int bits, int width, std::optional<std::array<std::uint32_t, 3>> masks, BmpRecipe& recipe,
                     PixelGrid& expected)
{
    const std::array<std::uint32_t, 3> used = masks.value_or(std::array<std::uint32_t, 3>{0x7C00, 0x03E0, 0x001F});
    recipe = {};
    recipe.bitsPerPixel = static_cast<std::uint16_t>(bits);
    recipe.width = width;
    recipe.height = 2;
    recipe.compression = masks ? 3 : 0;
    recipe.masks = masks;
    expected.clear();
    PixelValues values;
    for (int y = 0; y < recipe.height; ++y) {
        std::vector<std::uint32_t> stored;
        std::vector<std::uint32_t> colours;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = bits == 16 ? values.next() & 0xFFFFU : values.next();
            stored.push_back(pixel);
            colours.push_back(expectedChannel(pixel, used[0]) << 16 | expectedChannel(pixel, used[1]) << 8
                              | expectedChannel(pixel, used[2]));
        }
        recipe.rows.push_back(std::move(stored));
        expected.push_back(std::move(colours));
    }
}

std::uint32_t maskOf(int bits, int shift)
{
    return static_cast<std::uint32_t>(((std::uint64_t{1} << bits) - 1) << shift);
}

TEST_P(WideningPath, SixteenBitLayoutsAtEveryWidth)
{
    const std::array<std::optional<std::array<std::uint32_t, 3>>, 3> layouts = {
        std::nullopt, // 5-5-5 without masks
        std::array<std::uint32_t, 3>{0xF800, 0x07E0, 0x001F}, // 5-6-5
        std::array<std::uint32_t, 3>{0x0F00, 0x00F0, 0x000F}, // 4-4-4 and an unused nibble
    };
    BmpRecipe recipe;
    PixelGrid expected;
    for (std::size_t layout = 0; layout < layouts.size(); ++layout) {
        for (int width = 1; width <= kWidestRow; ++width) {
            SCOPED_TRACE("layout " + std::to_string(layout) + ", width " + std::to_string(width));
            bitFieldPicture(16, width, layouts[layout], recipe, expected);
            expectPixels(recipe, expected);
        }
    }
}

TEST_P(WideningPath, MasksOfEveryWidthAtEveryPlace)
{
    BmpRecipe recipe;
    PixelGrid expected;
    for (const int bits : {16, 32}) {
        for (int maskBits = 1; maskBits <= bits; ++maskBits) {
            // Red at the top of the pixel, green at the bottom, blue in between; the widest row's
            // length leaves a remainder after every vector width.
            const std::array<std::uint32_t, 3> masks = {maskOf(maskBits, bits - maskBits), maskOf(maskBits, 0),
                                                        maskOf(maskBits, (bits - maskBits) / 2)};
            SCOPED_TRACE(std::to_string(bits) + "-bit pixels, masks of " + std::to_string(maskBits) + " bits");
            bitFieldPicture(bits, kWidestRow, masks, recipe, expected);
            expectPixels(recipe, expected);
        }
    }
}

TEST_P(WideningPath, ThirtyTwoBitMasksAtEveryWidthWithAnAbsentChannel)
{
    BmpRecipe recipe;
    PixelGrid expected;
    for (int width = 1; width <= kWidestRow; ++width) {
        SCOPED_TRACE("width " + std::to_string(width));
        bitFieldPicture(32, width, std::array<std::uint32_t, 3>{0x3FF00000, 0x000FFC00, 0}, recipe, expected);
        expectPixels(recipe, expected);
    }
}

// Channels that are whole bytes of the pixel, in any order, which the wider paths take as a byte
// shuffle; and masks just short of that, which must not be taken for one.
TEST_P(WideningPath, ThirtyTwoBitMasksOfWholeBytesAtEveryWidth)
{
    const std::array<std::array<std::uint32_t, 3>, 12> layouts = {{
        {0x000000FF, 0x0000FF00, 0x00FF0000}, // red, green, blue, unused
        {0xFF000000, 0x00FF0000, 0x0000FF00}, // the unused byte first
        {0x0000FF00, 0x00FF0000, 0xFF000000}, // unused, red, green, blue
        {0x00FF0000, 0x0000FF00, 0x000000FF}, // the standard order, given as masks
        {0x0000FF00, 0xFF000000, 0x000000FF}, // scattered
        {0x00FF0000, 0x00FF0000, 0x00FF0000}, // one byte for all three: grey
        {0x000000FF, 0, 0x00FF0000}, // no green
        {0xFFFF0000, 0x0000FFFF, 0}, // 16 bits each: their high bytes
        {0xFF00FF00, 0x000000FF, 0x00FF0000}, // apart, the high byte whole under the mask
        {0x7F800000, 0x007F8000, 0x00007F80}, // 8 bits, not at a byte
        {0xFE000000, 0x00FF0000, 0x0000FF00}, // 7 bits at the top of a byte
        {0x00FF0000, 0x0000F0FF, 0x000000A5}, // at a byte, yet not all of its bits under the mask
    }};
    BmpRecipe recipe;
    PixelGrid expected;
    for (std::size_t layout = 0; layout < layouts.size(); ++layout) {
        for (int width = 1; width <= kWidestRow; ++width) {
            SCOPED_TRACE("layout " + std::to_string(layout) + ", width " + std::to_string(width));
            bitFieldPicture(32, width, layouts[layout], recipe, expected);
            expectPixels(recipe, expected);
        }
    }
}

// 32-bit rows in an order the encoder reads go as stored; the row a file ends inside, and the rows
// after it, must come in the same order.
TEST_P(WideningPath, FileCutInsideAThirtyTwoBitRowOfEveryOrderTheEncoderReads)
{
    const std::array<std::array<std::uint32_t, 3>, 4> orders = {{
        {0x00FF0000, 0x0000FF00, 0x000000FF},
        {0x000000FF, 0x0000FF00, 0x00FF0000},
        {0xFF000000, 0x00FF0000, 0x0000FF00},
        {0x0000FF00, 0x00FF0000, 0xFF000000},
    }};
    const std::size_t stride = kWidestRow * 4;
    // Cut inside the top row (stored last), then inside the bottom row, so that the top row is all
    // fill; either way the pixel cut in two keeps its low two bytes.
    for (const std::size_t storedCutRow : {std::size_t{1}, std::size_t{0}}) {
        for (const std::array<std::uint32_t, 3>& masks : orders) {
            SCOPED_TRACE("cut in stored row " + std::to_string(storedCutRow) + ", red mask "
                         + std::to_string(masks[0]));
            BmpRecipe recipe;
            PixelGrid expected;
            bitFieldPicture(32, kWidestRow, masks, recipe, expected);
            recipe.truncateTo = 14 + 40 + 12 + storedCutRow * stride + 19 * 4 + 2;
            const std::size_t cutRow = 1 - storedCutRow; // top row first
            const std::uint32_t cutPixel = recipe.rows[cutRow][19] & 0xFFFFU;
            std::vector<std::uint32_t>& cut = expected[cutRow];
            cut[19] = expectedChannel(cutPixel, masks[0]) << 16 | expectedChannel(cutPixel, masks[1]) << 8
                | expectedChannel(cutPixel, masks[2]);
            std::fill(cut.begin() + 20, cut.end(), 0U);
            if (cutRow == 1)
                std::fill(expected[0].begin(), expected[0].end(), 0U);
            expectPixels(recipe, expected);
        }
    }
}

TEST_P(WideningPath, FileCutInsideASixteenBitRow)
{
    BmpRecipe recipe;
    PixelGrid expected;
    bitFieldPicture(16, kWidestRow, std::array<std::uint32_t, 3>{0xF800, 0x07E0, 0x001F}, recipe, expected);
    // Stored bottom row first: the bottom row whole, then 19 pixels and one byte of the top row;
    // the pixel cut in two keeps its low byte.
    const std::size_t stride = (kWidestRow * 2 + 3) / 4 * 4;
    recipe.truncateTo = 14 + 40 + 12 + stride + 19 * 2 + 1;
    const std::uint32_t cutPixel = recipe.rows[0][19] & 0xFFU;
    expected[0][19] = expectedChannel(cutPixel, 0xF800) << 16 | expectedChannel(cutPixel, 0x07E0) << 8
        | expectedChannel(cutPixel, 0x001F);
    std::fill(expected[0].begin() + 20, expected[0].end(), 0U);
    expectPixels(recipe, expected);
}

// Indices through the whole range of the depth, against a table of `entries` colours: those past
// it are black.
TEST_P(WideningPath, PalettesShorterThanTheirDepthAtEveryWidth)
{
    struct Palette {
        int bits;
        std::size_t entries;
    };
    for (const std::uint32_t headerSize : {40U, 12U}) {
        for (const Palette palette : {Palette{1, 1}, Palette{4, 5}, Palette{8, 7}, Palette{8, 256}}) {
            std::vector<BmpColour> colours;
            for (std::size_t i = 0; i < palette.entries; ++i)
                colours.push_back({static_cast<std::uint8_t>(40 + i * 7), static_cast<std::uint8_t>(200 - i * 3),
                                   static_cast<std::uint8_t>(i * 11 + 1)});
            for (int width = 1; width <= kWidestRow; ++width) {
                SCOPED_TRACE(std::to_string(palette.bits) + " bits, " + std::to_string(palette.entries)
                             + " colours, header of " + std::to_string(headerSize) + ", width "
                             + std::to_string(width));
                BmpRecipe recipe;
                recipe.headerSize = headerSize;
                recipe.bitsPerPixel = static_cast<std::uint16_t>(palette.bits);
                recipe.width = width;
                recipe.height = 2;
                recipe.coloursUsed = headerSize == 12 ? 0 : static_cast<std::uint32_t>(palette.entries);
                recipe.palette = colours;
                PixelGrid expected;
                PixelValues values;
                for (int y = 0; y < recipe.height; ++y) {
                    std::vector<std::uint32_t> row;
                    std::vector<std::uint32_t> wanted;
                    for (int x = 0; x < width; ++x) {
                        const std::uint32_t index = values.next() >> 7 & ((1U << palette.bits) - 1);
                        row.push_back(index);
                        const BmpColour c = index < colours.size() ? colours[index] : BmpColour{};
                        wanted.push_back(static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue));
                    }
                    recipe.rows.push_back(std::move(row));
                    expected.push_back(std::move(wanted));
                }
                expectPixels(recipe, expected);
            }
        }
    }
}

// Three rows stored bottom row first, each written to its end: the last stored row is the
// picture's top row, after which the stream simply ends, or ends with an end of line or an end of
// bitmap.
TEST_P(WideningPath, RunLengthPicturesWrittenToTheirLastRow)
{
    std::vector<BmpColour> colours;
    for (int i = 0; i < 16; ++i)
        colours.push_back({static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(255 - i * 9),
                           static_cast<std::uint8_t>(i * 5 + 3)});
    const auto colourOf = [&colours](std::uint32_t index) {
        const BmpColour c = colours[index];
        return static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue);
    };
    for (const bool fourBit : {false, true}) {
        for (const int ending : {0, 1, 2}) { // nothing, end of line, end of bitmap
            for (int width = 1; width <= kWidestRow; ++width) {
                SCOPED_TRACE(std::string(fourBit ? "RLE4" : "RLE8") + ", ending " + std::to_string(ending) + ", width "
                             + std::to_string(width));
                BmpRecipe recipe;
                recipe.bitsPerPixel = fourBit ? 4 : 8;
                recipe.compression = fourBit ? 2 : 1;
                recipe.width = width;
                recipe.height = 3;
                recipe.palette = colours;
                PixelGrid expected(3);
                for (int stored = 0; stored < 3; ++stored) {
                    std::vector<std::uint32_t>& row = expected[static_cast<std::size_t>(2 - stored)];
                    // A run over the first half, then the rest as one absolute stretch (or a run
                    // where it is shorter than an absolute stretch can be).
                    const int runLength = (width + 1) / 2;
                    const auto runIndex = static_cast<std::uint8_t>(stored + 1);
                    recipe.rawPixels.insert(recipe.rawPixels.end(),
                                            {static_cast<std::uint8_t>(runLength),
                                             static_cast<std::uint8_t>(fourBit ? runIndex << 4 | runIndex : runIndex)});
                    row.assign(static_cast<std::size_t>(runLength), colourOf(runIndex));
                    const int rest = width - runLength;
                    if (rest > 0 && rest < 3) {
                        const auto index = static_cast<std::uint8_t>(9 + stored);
                        recipe.rawPixels.insert(recipe.rawPixels.end(),
                                                {static_cast<std::uint8_t>(rest),
                                                 static_cast<std::uint8_t>(fourBit ? index << 4 | index : index)});
                        row.insert(row.end(), static_cast<std::size_t>(rest), colourOf(index));
                    } else if (rest >= 3) {
                        recipe.rawPixels.insert(recipe.rawPixels.end(), {0, static_cast<std::uint8_t>(rest)});
                        std::size_t bytes = 0;
                        for (int k = 0; k < rest; k += fourBit ? 2 : 1, ++bytes) {
                            const auto first = static_cast<std::uint8_t>((k + stored) % 16);
                            const auto second = static_cast<std::uint8_t>((k + 1 + stored) % 16);
                            recipe.rawPixels.push_back(
                                fourBit ? static_cast<std::uint8_t>(first << 4 | (k + 1 < rest ? second : 0)) : first);
                            row.push_back(colourOf(first));
                            if (fourBit && k + 1 < rest)
                                row.push_back(colourOf(second));
                        }
                        if (bytes % 2 != 0)
                            recipe.rawPixels.push_back(0);
                    }
                    if (stored < 2 || ending == 1)
                        recipe.rawPixels.insert(recipe.rawPixels.end(), {0, 0});
                }
                if (ending == 2)
                    recipe.rawPixels.insert(recipe.rawPixels.end(), {0, 1});
                expectPixels(recipe, expected);
            }
        }
    }
}

// A run-length stream written code by code, beside the indices it stands for: what a decoder of
// the stream must give, found without decoding it.
class RunLengthStream {
public:
    RunLengthStream(bool fourBit, int width, int height)
        : fourBit_(fourBit), width_(width),
          indices_(static_cast<std::size_t>(height), std::vector<std::uint8_t>(static_cast<std::size_t>(width)))
    {
    }

    bool fourBit() const { return fourBit_; }
    int width() const { return width_; }
    int x() const { return x_; }
    int row() const { return row_; }

    // `count` pixels of `first`, or in 4-bit data `first` and `second` in turn.
    void run(int count, std::uint8_t first, std::uint8_t second = 0)
    {
        bytes_.insert(
            bytes_.end(),
            {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(fourBit_ ? first << 4 | second : first)});
        for (int i = 0; i < count; ++i)
            put(x_ + i, fourBit_ && i % 2 != 0 ? second : first);
        x_ += count;
    }
    // Indices as they stand (3 to 255 of them), padded to a whole 16-bit word; with `keptBytes`,
    // the stream ends after that many of their bytes.
    void absolute(const std::vector<std::uint8_t>& indices, std::optional<std::size_t> keptBytes = std::nullopt)
    {
        bytes_.insert(bytes_.end(), {0, static_cast<std::uint8_t>(indices.size())});
        std::vector<std::uint8_t> packed;
        for (std::size_t i = 0; i < indices.size(); i += fourBit_ ? 2 : 1) {
            const bool pair = fourBit_ && i + 1 < indices.size();
            packed.push_back(
                static_cast<std::uint8_t>(fourBit_ ? indices[i] << 4 | (pair ? indices[i + 1] : 0) : indices[i]));
        }
        const std::size_t kept = std::min(keptBytes.value_or(packed.size()), packed.size());
        bytes_.insert(bytes_.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(kept));
        const std::size_t keptIndices = std::min(indices.size(), fourBit_ ? kept * 2 : kept);
        for (std::size_t i = 0; i < keptIndices; ++i)
            put(x_ + static_cast<int>(i), indices[i]);
        if (keptBytes)
            return;
        if (packed.size() % 2 != 0)
            bytes_.push_back(0);
        x_ += static_cast<int>(indices.size());
    }
    void endOfLine()
    {
        bytes_.insert(bytes_.end(), {0, 0});
        ++row_;
        x_ = 0;
    }
    void move(int right, int down)
    {
        bytes_.insert(bytes_.end(), {0, 2, static_cast<std::uint8_t>(right), static_cast<std::uint8_t>(down)});
        x_ += right;
        row_ += down;
    }
    void endOfBitmap() { bytes_.insert(bytes_.end(), {0, 1}); }
    // Bytes that stand for no pixel: the start of a code the stream ends inside, or what follows
    // an end of bitmap.
    void unread(const std::vector<std::uint8_t>& bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // The picture, top row first, as the colours of `palette`.
    PixelGrid pixels(const std::vector<BmpColour>& palette) const
    {
        PixelGrid grid;
        for (auto row = indices_.rbegin(); row != indices_.rend(); ++row) {
            std::vector<std::uint32_t> colours;
            for (const std::uint8_t index : *row) {
                const BmpColour c = palette[index];
                colours.push_back(static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue));
            }
            grid.push_back(std::move(colours));
        }
        return grid;
    }

private:
    void put(int x, std::uint8_t index)
    {
        if (x < width_ && row_ < static_cast<int>(indices_.size()))
            indices_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(x)] = index;
    }

    bool fourBit_;
    int width_;
    int x_ = 0;
    int row_ = 0;
    std::vector<std::vector<std::uint8_t>> indices_;
    std::vector<std::uint8_t> bytes_;
};

// An index that changes from pixel to pixel and stays inside the depth.
std::uint8_t indexAt(const RunLengthStream& stream, int salt)
{
    return static_cast<std::uint8_t>((stream.row() * 7 + stream.x() * 3 + salt) % (stream.fourBit() ? 16 : 256));
}

std::vector<std::uint8_t> indicesFor(const RunLengthStream& stream, int count)
{
    std::vector<std::uint8_t> indices;
    for (int i = 0; i < count; ++i)
        indices.push_back(indexAt(stream, i * 5 + 1));
    return indices;
}

// Rows of full length, runs of `runLength` (the last of a row cut by its end), ended by an end of
// line; a fill for the parts of a case that are not its point.
void fillRows(RunLengthStream& stream, int rows, int runLength)
{
    for (int r = 0; r < rows; ++r) {
        while (stream.x() < stream.width())
            stream.run(runLength, indexAt(stream, 0), indexAt(stream, 1));
        stream.endOfLine();
    }
}

struct RunLengthEdge {
    std::string name;
    int width;
    int height;
    std::function<void(RunLengthStream&)> write;
};

// The rows of a band of a picture `width` pixels wide, when its indices are more than one band's
// bytes and it is read a band at a time.
int runLengthBandRows(int width)
{
    return static_cast<int>(
        std::max(BmpBandReader::kMinBandRows, BmpBandReader::kBandBytes / (static_cast<std::size_t>(width) * 4)));
}

const std::vector<RunLengthEdge>& runLengthEdges()
{
    static const std::vector<RunLengthEdge> edges = {
        {"runs of every length from 1 to 33, at odd and even starts, the last cut by the row's end", 40, 33,
         [](RunLengthStream& s) {
             for (int length = 1; length <= 33; ++length) {
                 s.run(length % 7 + 1, indexAt(s, 2), indexAt(s, 3));
                 while (s.x() < s.width())
                     s.run(length, indexAt(s, 0), indexAt(s, 1));
                 s.endOfLine();
             }
         }},
        {"absolute runs of every length from 3 to 36 with their padding, some cut by the row's end", 30, 34,
         [](RunLengthStream& s) {
             for (int length = 3; length <= 36; ++length) {
                 s.run(length % 3 + 1, indexAt(s, 2), indexAt(s, 3));
                 s.absolute(indicesFor(s, length));
                 if (s.x() + 3 <= s.width())
                     s.absolute(indicesFor(s, 3));
                 s.endOfLine();
             }
         }},
        {"moves right and into later rows, leaving pixels and whole rows unwritten", 50, 12,
         [](RunLengthStream& s) {
             s.run(5, 1, 2);
             s.move(7, 0);
             s.run(3, 3, 4);
             s.move(2, 2);
             s.run(33, 5, 6);
             s.move(0, 1);
             s.absolute(indicesFor(s, 17));
             s.move(40, 3); // past the row's end: the rest of the row drops its pixels
             s.run(4, 7, 8);
             s.endOfLine();
             s.move(49, 1);
             s.run(1, 9, 10);
             s.move(0, 1);
             fillRows(s, 2, 9);
         }},
        {"an end of bitmap before the last row, with codes after it", 20, 6,
         [](RunLengthStream& s) {
             fillRows(s, 2, 3);
             s.run(5, 11, 12);
             s.endOfBitmap();
             s.unread({7, 7, 0, 0, 9, 9});
         }},
        {"the stream cut after a run's count", 20, 4,
         [](RunLengthStream& s) {
             fillRows(s, 1, 6);
             s.run(3, 1, 2);
             s.unread({9});
         }},
        {"the stream cut after an absolute run's length", 20, 4,
         [](RunLengthStream& s) {
             fillRows(s, 1, 6);
             s.run(3, 1, 2);
             s.absolute(indicesFor(s, 9), 0);
         }},
        {"the stream cut inside an absolute run", 20, 4,
         [](RunLengthStream& s) {
             fillRows(s, 1, 6);
             s.run(3, 1, 2);
             s.absolute(indicesFor(s, 15), 5);
         }},
        {"the stream cut inside a move", 20, 4,
         [](RunLengthStream& s) {
             fillRows(s, 2, 5);
             s.run(3, 1, 2);
             s.unread({0, 2, 4});
         }},
        // Bands are asked for top first, so in stored rows, counted from the bottom, their edges
        // lie `height` less a number of bands.
        {"a picture read in several bands, with moves and unwritten rows across their edges", 1500,
         5 * runLengthBandRows(1500) + 5,
         [](RunLengthStream& s) {
             const int band = runLengthBandRows(s.width());
             const int firstEdge = 5;
             fillRows(s, firstEdge + band - 3, 250);
             for (int i = 0; i < 40; ++i) // one-pixel runs, which the walks take eight at a time
                 s.run(1, indexAt(s, 0), indexAt(s, 1));
             s.move(5, 1); // the column carries on into the next row, and to where the next band is entered
             s.run(100, 1, 2);
             s.move(30, 3); // over the edge, leaving the next band's first row unwritten
             s.run(77, 3, 4);
             s.absolute(indicesFor(s, 201));
             s.endOfLine();
             fillRows(s, firstEdge + 2 * band - 1 - s.row(), 255);
             s.run(20, 9, 10);
             s.move(255, 1); // into the next band's first row, then along it to its last pixel
             while (s.x() + 255 < s.width() - 1)
                 s.move(255, 0);
             s.move(s.width() - 1 - s.x(), 0);
             s.run(5, 5, 6);
             s.endOfLine();
             fillRows(s, firstEdge + 3 * band + 3 - s.row(), 33);
             s.run(9, 7, 8);
             s.endOfBitmap(); // the rest of this band and the next left unwritten
         }},
    };
    return edges;
}

TEST_P(WideningPath, RunLengthStreamsAtTheirEdges)
{
    BmpBandReader reused; // its buffers hold the rows of the cases before
    for (const bool fourBit : {false, true}) {
        std::vector<BmpColour> colours;
        for (int i = 0; i < (fourBit ? 16 : 256); ++i)
            colours.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                               static_cast<std::uint8_t>(i * 37 + 5)});
        for (const RunLengthEdge& edge : runLengthEdges()) {
            SCOPED_TRACE(std::string(fourBit ? "RLE4, " : "RLE8, ") + edge.name);
            RunLengthStream stream(fourBit, edge.width, edge.height);
            edge.write(stream);
            ASSERT_LE(stream.row(), edge.height) << "the stream ends inside the picture or at its end";
            BmpRecipe recipe;
            recipe.bitsPerPixel = fourBit ? 4 : 8;
            recipe.compression = fourBit ? 2 : 1;
            recipe.width = edge.width;
            recipe.height = edge.height;
            recipe.palette = colours;
            recipe.rawPixels = stream.bytes();
            expectPixels(recipe, stream.pixels(colours));
            EXPECT_EQ(bandRowsOf(test::buildBmp(recipe), reused), stream.pixels(colours))
                << "read in bands by a reader used before";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, WideningPath,
                         testing::Values(WideningVariant::Plain, WideningVariant::Vector, WideningVariant::Ssse3,
                                         WideningVariant::Avx2),
                         [](const testing::TestParamInfo<WideningVariant>& variant) {
                             return std::string(wideningVariantName(variant.param));
                         });

} // namespace
} // namespace tamblewick
