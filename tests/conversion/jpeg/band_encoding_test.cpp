/*
 * Checks that a picture encoded in bands and joined again has the same bytes as one encoded in a
 * single pass, and tests two parts of that joining on their own. sequential() makes the reference,
 * banded() the candidate, and expectEverySplitMatches() compares them for the cuts that splitsOf()
 * lists. Rows come from generated pixels in memory or from a bitmap file read through
 * BmpBandReader. The remaining tests compare readBandScan() with and without a known end, and
 * ScanBitWriter with bits lined up one by one. The random generators have fixed seeds, so a
 * failure repeats.
 */
#include "conversion/jpeg/band_encoding.h"

#include "conversion/bmp/bmp_band_reader.h"
#include "conversion/jpeg/band_scan.h"
#include "conversion/jpeg/jpeg_writer.h"
#include "conversion/pixels/vector_sink.h"
#include "platform/file_stream.h"
#include "support/bmp_builder.h"
#include "support/memory_rows.h"
#include "support/photo_pixels.h"
#include "support/temp_dir.h"
#include "whole_picture/bands_in_memory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

namespace tamblewick {
namespace {

using test::MemoryRows;

// Few rows at a time, so that a band's rows are asked for in several calls.
constexpr std::size_t kRowsPerCall = 5;

// Encodes the picture in one pass with a fresh writer, so that nothing left from an earlier
// picture can get into the reference.
std::vector<std::uint8_t> sequential(RowSource& rows, int quality)
{
    JpegWriter writer;
    VectorSink sink;
    writer.encode(rows, JpegSettings{quality, std::nullopt}, sink);
    return sink.bytes();
}

// The starts are the first rows of the bands, beginning with 0: {0, 16} cuts 33 rows into 0 to 15
// and 16 to 32.
std::vector<std::uint8_t> banded(RowSource& rows, int quality, const std::vector<int>& starts)
{
    VectorSink sink;
    encodeInBands(rows, JpegSettings{quality, std::nullopt}, sink, starts);
    return sink.bytes();
}

// Every way to cut `mcuRows` MCU rows into `bands` bands when there are few, otherwise the even cut
// and the most lopsided ones.
std::vector<std::vector<int>> splitsOf(int height, int bands)
{
    // Rounded up, so that a partly filled last MCU row counts: 33 rows make 3 MCU rows of 16.
    const int mcuRows = (height + kBandRowStep - 1) / kBandRowStep;
    std::vector<std::vector<int>> splits;
    // Each band needs at least one MCU row. With too many bands the list stays empty and the
    // caller compares nothing for that count, as with 33 rows and 7 bands.
    if (bands > mcuRows)
        return splits;
    std::vector<int> starts(static_cast<std::size_t>(bands));
    // Fills starts by recursion: a band tries each permitted MCU row in turn, and the next band
    // begins at least one MCU row further down. A complete list is copied into splits, because the
    // one shared vector is overwritten by the next choice. For 3 MCU rows and 2 bands the result
    // is {0, 16} and {0, 32}.
    const std::function<void(int, int)> choose = [&](int band, int from) {
        if (band == bands) {
            splits.push_back(starts);
            return;
        }
        // The upper limit keeps one MCU row for each later band. With 7 MCU rows and 3 bands, band
        // 1 may start at MCU rows 1 to 5 and band 2 at 6 at the latest.
        for (int row = from; row <= mcuRows - (bands - band); ++row) {
            starts[static_cast<std::size_t>(band)] = row * kBandRowStep;
            choose(band + 1, row + 1);
            // Once 41 cuts are stored, each level of the recursion returns. Twelve MCU rows in 3
            // bands would otherwise give 55.
            if (splits.size() > 40)
                return;
        }
    };
    // Band 0 has no choice, since the picture is covered from its first row; the recursion
    // therefore begins with band 1.
    starts[0] = 0;
    if (mcuRows <= 12) {
        choose(1, 1);
        return splits;
    }
    // The band height is rounded up to whole MCU rows: 13 of them in 3 bands give 5, which is 80
    // picture rows.
    splits.push_back(bandStarts(height, (mcuRows + bands - 1) / bands * kBandRowStep));
    std::vector<int> top(starts.size());
    std::vector<int> bottom(starts.size());
    // In top the first bands have one MCU row each and the last takes the rest; in bottom it is
    // the first band that takes the rest. For 13 MCU rows and 3 bands they are {0, 16, 32} and {0,
    // 176, 192}. Element 0 keeps the 0 it was created with.
    for (int band = 1; band < bands; ++band) {
        top[static_cast<std::size_t>(band)] = band * kBandRowStep;
        bottom[static_cast<std::size_t>(band)] = (mcuRows - bands + band) * kBandRowStep;
    }
    splits.push_back(top);
    splits.push_back(bottom);
    return splits;
}

// Encodes from one source again and again, so the source must be able to serve its rows from the
// top more than once. The first difference ends the check and names the cut.
void expectEverySplitMatches(RowSource& rows, int quality)
{
    const std::vector<std::uint8_t> whole = sequential(rows, quality);
    // Two empty results would be equal and prove nothing.
    ASSERT_FALSE(whole.empty());
    for (const int bands : {2, 3, 7}) {
        for (const std::vector<int>& starts : splitsOf(rows.height(), bands)) {
            std::string cut;
            for (const int start : starts)
                cut += std::to_string(start) + " ";
            ASSERT_EQ(banded(rows, quality, starts), whole) << "bands starting at rows " << cut;
        }
    }
}

// A new value needs its own case in pixelsOf(); without one its pixels would stay 0.
enum class Content { Photo, Noise, FlatGrey, FlatColour, TwoFlats, FineChecker };

// Returns 3 bytes a pixel, blue first, with no padding between rows.
std::vector<std::uint8_t> pixelsOf(Content content, int width, int height)
{
    if (content == Content::Photo)
        return test::photoLikeBgr(width, height, 3);
    const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    std::vector<std::uint8_t> pixels(size);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t row = i / (static_cast<std::size_t>(width) * 3);
        // Photo has already returned above, so its label here is not reached.
        switch (content) {
        case Content::Photo:
        case Content::Noise: pixels[i] = static_cast<std::uint8_t>(random()); break;
        case Content::FlatGrey:
            pixels[i] = 128; // a DC value of 0 in every block: a first difference of 0 in every band
            break;
        // Gives each pixel blue 40, green 110 and red 180.
        case Content::FlatColour: pixels[i] = static_cast<std::uint8_t>(40 + 70 * (i % 3)); break;
        case Content::TwoFlats:
            // The colour changes exactly at the first band's edge.
            pixels[i] = row < 16 ? 200 : 30;
            break;
        case Content::FineChecker: {
            // Red and cyan squares of 2x2 pixels: the finest pattern the halved chroma can hold, so
            // that every chroma block's last coefficient is far from zero.
            const std::size_t column = i % (static_cast<std::size_t>(width) * 3) / 3;
            // Pixel (2, 0) has the odd sum 1 + 0 and is cyan: blue and green become 255, red 0.
            // The comparison below holds for the red byte in red squares and for the other two
            // bytes in cyan ones.
            const bool red = (column / 2 + row / 2) % 2 == 0;
            pixels[i] = (i % 3 == 2) == red ? 255 : 0;
            break;
        }
        }
    }
    return pixels;
}

// One generated picture and the quality it is encoded with. In the parameterised suite the name
// becomes part of the test's name, so there it must be unique and made of letters, digits or
// underscores.
struct MemoryCase {
    const char* name;
    Content content;
    int width;
    int height;
    int quality;
};

class BandsOfPictureInMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(BandsOfPictureInMemory, EqualTheWholePictureByteForByte)
{
    const MemoryCase& c = GetParam();
    MemoryRows rows(c.width, c.height, pixelsOf(c.content, c.width, c.height), kRowsPerCall);
    expectEverySplitMatches(rows, c.quality);
}

// Sizes such as 15, 16, 17 and 33 lie just below, on and just above a multiple of 16. Heights 200
// and 1000 make 13 and 63 MCU rows, which splitsOf() cuts in only three ways for each number of
// bands; the lower pictures are cut in every possible way.
INSTANTIATE_TEST_SUITE_P(Cases, BandsOfPictureInMemory,
                         testing::Values(MemoryCase{"Photo1x33", Content::Photo, 1, 33, 50},
                                         MemoryCase{"Photo15x31", Content::Photo, 15, 31, 99},
                                         MemoryCase{"Photo16x17", Content::Photo, 16, 17, 1},
                                         MemoryCase{"Photo17x33", Content::Photo, 17, 33, 50},
                                         MemoryCase{"Photo17x33Quality1", Content::Photo, 17, 33, 1},
                                         MemoryCase{"Photo17x33Quality99", Content::Photo, 17, 33, 99},
                                         MemoryCase{"Photo33x200", Content::Photo, 33, 200, 75},
                                         MemoryCase{"Photo64x1000Tall", Content::Photo, 64, 1000, 50},
                                         MemoryCase{"Photo8000x33", Content::Photo, 8000, 33, 50},
                                         MemoryCase{"Noise8000x17Quality99", Content::Noise, 8000, 17, 99},
                                         MemoryCase{"Noise31x113Quality99", Content::Noise, 31, 113, 99},
                                         MemoryCase{"Noise16x48Quality1", Content::Noise, 16, 48, 1},
                                         MemoryCase{"FlatGrey17x33", Content::FlatGrey, 17, 33, 50},
                                         MemoryCase{"FlatGrey16x112Quality99", Content::FlatGrey, 16, 112, 99},
                                         MemoryCase{"FlatColour15x33", Content::FlatColour, 15, 33, 50},
                                         MemoryCase{"FlatColour1x112Quality1", Content::FlatColour, 1, 112, 1},
                                         MemoryCase{"TwoFlats16x31", Content::TwoFlats, 16, 31, 99},
                                         MemoryCase{"TwoFlats8000x32", Content::TwoFlats, 8000, 32, 50}),
                         [](const testing::TestParamInfo<MemoryCase>& row) { return std::string(row.param.name); });

// Pictures of heights 1, 15 and 16 have a single MCU row: nothing to split, the whole picture.
TEST(BandsOfPicture, OfOneMcuRowAreThePictureItself)
{
    for (const int height : {1, 15, 16}) {
        MemoryRows rows(17, height, test::photoLikeBgr(17, height, 5), kRowsPerCall);
        EXPECT_EQ(banded(rows, 50, {0}), sequential(rows, 50)) << height;
    }
    // A picture without rows gives no bytes, even when two bands are asked for.
    MemoryRows empty(0, 0, {});
    EXPECT_TRUE(banded(empty, 50, {0, 16}).empty());
}

// A band whose data end in a 0xFF byte: its stuffing and its padding of 1-bits both have to go.
TEST(BandsOfPicture, WhoseDataEndInFFJoinExactly)
{
    // Tries noise seed by seed until four first bands end in 0xFF. The loop stops at the fourth,
    // so the final check fails only if 399 seeds yield fewer.
    int found = 0;
    for (std::uint32_t seed = 1; seed < 400 && found < 4; ++seed) {
        std::mt19937 random(seed);
        std::vector<std::uint8_t> pixels(16 * 32 * 3);
        for (std::uint8_t& p : pixels)
            p = static_cast<std::uint8_t>(random());
        MemoryRows rows(16, 32, pixels, kRowsPerCall);
        JpegWriter writer;
        // Encodes the first band alone just to look at its last byte; the comparison below encodes
        // the picture afresh.
        const EncodedBand top = encodeBand(rows, 0, 16, JpegSettings{99, std::nullopt}, writer);
        if (top.bytes.back() != 0xFF)
            continue;
        ++found;
        EXPECT_EQ(banded(rows, 99, {0, 16}), sequential(rows, 99)) << "seed " << seed;
    }
    EXPECT_EQ(found, 4);
}

// What the encoder saw of a file's end spares walking through its data; read so, a scan is the one
// walked through whole, whether its last block ends with an end-of-block code or not.
TEST(BandScan, ReadWithItsEndAsTheEncoderSawItIsTheScanWalkedWhole)
{
    // Count which way the scans ended, to show at the end of the test that both ways were met.
    int endingInEndOfBlock = 0;
    int endingInACoefficient = 0;
    for (const MemoryCase& c :
         {MemoryCase{"", Content::Photo, 8000, 33, 50}, MemoryCase{"", Content::Photo, 17, 33, 1},
          MemoryCase{"", Content::Noise, 8000, 17, 99}, MemoryCase{"", Content::Noise, 31, 113, 99},
          MemoryCase{"", Content::Noise, 16, 48, 1}, MemoryCase{"", Content::FlatGrey, 17, 33, 50},
          MemoryCase{"", Content::TwoFlats, 16, 31, 99}, MemoryCase{"", Content::FineChecker, 32, 32, 99}}) {
        // Seed 0 leaves the picture as it is, since XOR with 0 changes nothing; seeds 1 to 7 each
        // alter one byte.
        for (std::uint32_t seed = 0; seed < 8; ++seed) {
            std::vector<std::uint8_t> pixels = pixelsOf(c.content, c.width, c.height);
            std::mt19937 random(seed);
            pixels[random() % pixels.size()] ^= static_cast<std::uint8_t>(seed);
            MemoryRows rows(c.width, c.height, pixels, kRowsPerCall);
            JpegWriter writer;
            VectorSink sink;
            ScanEnd end;
            writer.encode(rows, JpegSettings{c.quality, std::nullopt}, sink, &end);
            ASSERT_TRUE(end.seen);
            ++(end.endsWithEndOfBlock ? endingInEndOfBlock : endingInACoefficient);
            // Each reading gets its own copy, because the bytes are compared afterwards too and
            // one call must not affect the other's input.
            std::vector<std::uint8_t> toldBytes = sink.bytes();
            std::vector<std::uint8_t> walkedBytes = sink.bytes();
            const BandScan told = readBandScan(toldBytes, &end);
            const BandScan walked = readBandScan(walkedBytes, nullptr);
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.quality)
                         + ", seed " + std::to_string(seed));
            EXPECT_EQ(toldBytes, walkedBytes);
            EXPECT_EQ(told.dataBits, walked.dataBits);
            EXPECT_EQ(told.lastDc, walked.lastDc);
            for (std::size_t component = 0; component < BandScan::kMaxComponents; ++component) {
                EXPECT_EQ(told.firstDc[component].begin, walked.firstDc[component].begin);
                EXPECT_EQ(told.firstDc[component].end, walked.firstDc[component].end);
                EXPECT_EQ(told.firstDc[component].value, walked.firstDc[component].value);
            }
        }
    }
    // If either kind of ending were missing, the test would pass without having tried it. A block
    // whose last coefficient is not zero has no end-of-block code, which is what FineChecker
    // provides.
    EXPECT_GT(endingInEndOfBlock, 0);
    EXPECT_GT(endingInACoefficient, 0);
}

// Files of every stored layout, through the reader the run uses.
struct FileCase {
    const char* name;
    int bitsPerPixel;
    std::uint32_t compression;
    int width;
    int height;
    int quality;
};

// Packs palette indices as BMP's 8-bit run-length code: pairs of count and index, last row first
// because the rows are given top first and the file is stored bottom up. The row {32, 32, 32, 64}
// becomes 3 32 1 64, then 0 0.
std::vector<std::uint8_t> runLength8(const std::vector<std::vector<std::uint32_t>>& rows)
{
    std::vector<std::uint8_t> stream;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        for (std::size_t x = 0; x < row->size();) {
            std::size_t run = 1;
            // The count has to fit in one byte, so a longer run continues in a new pair. It is at
            // least 1, which leaves a count of 0 free for the markers below.
            while (x + run < row->size() && run < 255 && (*row)[x + run] == (*row)[x])
                ++run;
            stream.push_back(static_cast<std::uint8_t>(run));
            stream.push_back(static_cast<std::uint8_t>((*row)[x]));
            x += run;
        }
        // 0 0 ends a row; 0 1 after the last row ends the bitmap.
        stream.push_back(0);
        stream.push_back(0);
    }
    stream.push_back(0);
    stream.push_back(1);
    return stream;
}

std::vector<std::uint8_t> bitmapFile(const FileCase& c)
{
    test::BmpRecipe recipe;
    recipe.width = c.width;
    recipe.height = c.height;
    recipe.bitsPerPixel = static_cast<std::uint16_t>(c.bitsPerPixel);
    recipe.compression = c.compression;
    const std::vector<std::uint8_t> photo = test::photoLikeBgr(c.width, c.height, 11);
    if (c.bitsPerPixel == 8) {
        // The third byte wraps at 256, so that i = 40 gives 280 - 256 = 24. Entries still differ
        // from one another, because their first byte is i itself.
        for (int i = 0; i < 256; ++i)
            recipe.palette.push_back(
                {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7)});
    }
    for (int y = 0; y < c.height; ++y) {
        std::vector<std::uint32_t> row;
        for (int x = 0; x < c.width; ++x) {
            const std::uint8_t* p = photo.data()
                + (static_cast<std::size_t>(y) * static_cast<std::size_t>(c.width) + static_cast<std::size_t>(x)) * 3;
            // Each layout takes its value from the photo's BGR bytes. At 16 bits each colour keeps
            // its top 5 bits: blue 200, green 100 and red 50 become 25, 12 and 6, together 6 << 10
            // | 12 << 5 | 25 = 6553. At 8 bits the green byte serves as the index, and for
            // run-length files it is rounded down to a multiple of 32, so 100 becomes 96.
            if (c.bitsPerPixel == 24)
                row.push_back(static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0]);
            else if (c.bitsPerPixel == 16)
                row.push_back(static_cast<std::uint32_t>(p[2] >> 3) << 10 | static_cast<std::uint32_t>(p[1] >> 3) << 5
                              | static_cast<std::uint32_t>(p[0] >> 3));
            else // runs of equal indices for the run-length file
                row.push_back(c.compression == 1 ? static_cast<std::uint32_t>(p[1] / 32 * 32) : p[1]);
        }
        recipe.rows.push_back(row);
    }
    // Packing needs the finished rows, so it comes after the loop.
    if (c.compression == 1)
        recipe.rawPixels = runLength8(recipe.rows);
    return test::buildBmp(recipe);
}

class BandsOfBitmapFile : public testing::TestWithParam<FileCase> {};

TEST_P(BandsOfBitmapFile, EqualTheWholePictureByteForByte)
{
    const FileCase& c = GetParam();
    // Declared first and so destroyed last, after the file and the reader that use the folder's
    // picture.
    test::TempDir dir;
    const std::filesystem::path path = dir.writeFile("picture.bmp", bitmapFile(c));
    std::uint64_t size = 0;
    FileDescriptor file = openFileForReading(path.string(), size);
    BmpBandReader reader;
    reader.open(std::move(file), size);
    // Both encodings go through this reader, so a wrong height would be wrong in both and their
    // comparison would not show it.
    ASSERT_EQ(reader.height(), c.height);
    expectEverySplitMatches(reader, c.quality);
}

// The numbers after the name are bits per pixel, compression (1 for run-length), width, height and
// quality.
INSTANTIATE_TEST_SUITE_P(Cases, BandsOfBitmapFile,
                         testing::Values(FileCase{"TrueColour17x33", 24, 0, 17, 33, 50},
                                         FileCase{"TrueColour8000x40Quality99", 24, 0, 8000, 40, 99},
                                         FileCase{"Palette15x31", 8, 0, 15, 31, 1},
                                         FileCase{"Palette16x6000Tall", 8, 0, 16, 6000, 50},
                                         FileCase{"RunLength17x33", 8, 1, 17, 33, 99},
                                         FileCase{"RunLength1x47", 8, 1, 1, 47, 50},
                                         FileCase{"HighColour16x33", 16, 0, 16, 33, 50},
                                         FileCase{"HighColour1x17Quality99", 16, 0, 1, 17, 99}),
                         [](const testing::TestParamInfo<FileCase>& row) { return std::string(row.param.name); });

// The bit writer alone, against the same bits put together one at a time.
std::vector<bool> bitsOf(std::span<const std::uint8_t> bytes, std::uint64_t first, std::uint64_t end)
{
    // Takes bits first up to but not including end, the highest bit of a byte first: 0xA5 from bit
    // 1 gives 0100101.
    std::vector<bool> bits;
    for (std::uint64_t bit = first; bit < end; ++bit)
        bits.push_back((bytes[bit / 8] >> (7 - bit % 8)) & 1);
    return bits;
}

// Builds the expected bytes: 1-bits fill up the last byte, and a 0x00 follows each 0xFF. The bits
// 101 become 0xBF; the bits 111 become 0xFF 0x00, as padding alone can call for stuffing.
std::vector<std::uint8_t> stuffedWithPadding(std::vector<bool> bits)
{
    while (bits.size() % 8 != 0)
        bits.push_back(true);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        std::uint8_t byte = 0;
        for (std::size_t b = 0; b < 8; ++b)
            byte = static_cast<std::uint8_t>(byte << 1 | (bits[i + b] ? 1 : 0));
        bytes.push_back(byte);
        if (byte == 0xFF)
            bytes.push_back(0x00);
    }
    return bytes;
}

struct SegmentCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

class ScanBitWriterJoins : public testing::TestWithParam<SegmentCase> {};

TEST_P(ScanBitWriterJoins, SegmentsAtEveryBitOffset)
{
    const std::vector<std::uint8_t>& segment = GetParam().bytes;
    const std::uint64_t segmentBits = segment.size() * 8;
    for (int offset = 0; offset < 8; ++offset) {
        for (const std::uint64_t cut : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{13}}) {
            // Only the empty segment is too short for a cut; it is tried with cut 0 alone.
            if (cut > segmentBits)
                continue;
            VectorSink sink;
            ScanBitWriter writer(sink);
            // An opening of `offset` bits, 1s and 0s, then the segment without its first `cut` bits, a
            // code, the whole segment again and one more piece.
            const std::uint32_t opening = 0b1011011u >> (7 - std::min(offset, 7));
            // Offset 3 shifts the pattern right by 4 and leaves 0b101. Offset 0 leaves nothing,
            // and the code appended has no bits.
            writer.appendCode(opening, offset);
            writer.appendBits(segment, cut, segmentBits);
            writer.appendCode(0x1FF, 9);
            writer.appendBits(segment, 0, segmentBits);
            writer.appendBits(segment, 0, std::min<std::uint64_t>(segmentBits, 3));
            writer.finish();

            // Repeats the calls above bit by bit, in the same order. Stuffing is applied only once
            // all is joined, because an 0xFF in the segment may be spread over two bytes at its
            // new offset, and a new 0xFF may arise where two pieces meet.
            std::vector<bool> expected;
            for (int b = offset - 1; b >= 0; --b)
                expected.push_back((opening >> b) & 1);
            const std::vector<bool> rest = bitsOf(segment, cut, segmentBits);
            expected.insert(expected.end(), rest.begin(), rest.end());
            for (int b = 0; b < 9; ++b)
                expected.push_back(true);
            const std::vector<bool> all = bitsOf(segment, 0, segmentBits);
            expected.insert(expected.end(), all.begin(), all.end());
            const std::vector<bool> head = bitsOf(segment, 0, std::min<std::uint64_t>(segmentBits, 3));
            expected.insert(expected.end(), head.begin(), head.end());
            EXPECT_EQ(sink.bytes(), stuffedWithPadding(expected)) << "offset " << offset << ", cut " << cut;
        }
    }
}

// Makes at least a third or so of the bytes 0xFF, so that stuffing is needed often and at close
// distances.
std::vector<std::uint8_t> longRandomSegment()
{
    std::mt19937 random(3);
    std::vector<std::uint8_t> bytes(300);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random() % 3 == 0 ? 0xFF : random());
    return bytes;
}

// Long enough to fill the writer's buffer more than once, with words of 7 bytes mostly free of 0xFF.
std::vector<std::uint8_t> longSegmentWithFewFF()
{
    std::mt19937 random(5);
    std::vector<std::uint8_t> bytes(70000);
    // The remainder by 255 is at most 254, so 0xFF comes only from the first choice, about once in
    // 61 bytes.
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random() % 61 == 0 ? 0xFF : random() % 255);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanBitWriterJoins,
                         testing::Values(SegmentCase{"Empty", {}}, SegmentCase{"EndsInOneBits", {0x12, 0x34, 0x57}},
                                         SegmentCase{"EndsInFF", {0xA5, 0xFF}},
                                         SegmentCase{"AllFF", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                                         SegmentCase{"EndsInZeroBits", {0xC3, 0x80}},
                                         SegmentCase{"LongWithManyFF", longRandomSegment()},
                                         SegmentCase{"LongerThanTheBufferWithFewFF", longSegmentWithFewFF()}),
                         [](const testing::TestParamInfo<SegmentCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace tamblewick
