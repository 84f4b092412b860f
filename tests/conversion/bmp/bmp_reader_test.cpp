// The BMP reader on files built byte by byte: what it refuses and with which error, and the
// pixels it decodes from every header, depth, mask layout, row order and short file.

#include "errors/errors.h"
#include "support/bmp_builder.h"
#include "support/shipped_road.h"
#include "whole_picture/bitmap_reading.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

using test::BmpColour;
using test::BmpRecipe;
using test::buildBmp;
using test::PixelGrid;
using test::pixelsOf;

constexpr BmpColour red{255, 0, 0};
constexpr BmpColour green{0, 255, 0};
constexpr BmpColour blue{0, 0, 255};
constexpr BmpColour white{255, 255, 255};

// Fills the table up to the wanted number of entries with black, so a test names only the colours
// it uses. A longer list would be cut to that number.
std::vector<BmpColour> paletteOf(std::size_t entries, std::vector<BmpColour> first)
{
    first.resize(entries, BmpColour{});
    return first;
}

// Takes the size from the grid, so there must be at least one row and the rows should be equally
// long. Rows are given top first, whatever order the file stores them in. The size is read before
// the rows are moved into the recipe.
BmpRecipe picture(int bits, PixelGrid rows, std::vector<BmpColour> palette = {})
{
    BmpRecipe recipe;
    recipe.bitsPerPixel = static_cast<std::uint16_t>(bits);
    recipe.width = static_cast<std::int32_t>(rows.front().size());
    recipe.height = static_cast<std::int32_t>(rows.size());
    recipe.rows = std::move(rows);
    recipe.palette = std::move(palette);
    return recipe;
}

// Works on its own copy, so the shared recipes below stay as they are for the other cases.
BmpRecipe withChange(BmpRecipe recipe, const std::function<void(BmpRecipe&)>& change)
{
    change(recipe);
    return recipe;
}

// Overwrites bytes of a finished file without changing its length, for fields that must disagree
// with the layout around them. There is no bounds check: the patch must end inside the file.
std::vector<std::uint8_t> patched(std::vector<std::uint8_t> file, std::size_t at, std::vector<std::uint8_t> bytes)
{
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    return file;
}

// Shared base recipes. They must stay above the tables of decode cases: objects at namespace scope
// in one file are initialised in order of definition, and those tables copy the recipes while they
// are being initialised. Its rows are 6 bytes padded to 8, so the file is 14 + 40 + 16 = 70 bytes
// long.
const BmpRecipe small24 = picture(24, {{0x112233, 0x445566}, {0x778899, 0xAABBCC}});
// The full table of 256 four-byte entries puts the pixels at 14 + 40 + 1024 = 1078. Entries from 2
// on are black.
const BmpRecipe small8 = picture(8, {{0, 1}, {1, 0}}, paletteOf(256, {red, green}));
const BmpRecipe small16 = picture(16, {{0x7C00, 0x001F}});

// ---- Refusals ------------------------------------------------------------------------------

enum class Refusal { ReadError, NotValid };

// The file is a function so that its bytes are built when the test runs, not while the table is
// initialised.
struct RefusalCase {
    std::string name;
    std::function<std::vector<std::uint8_t>()> file;
    Refusal expected;
};

// GoogleTest finds this overload by the argument's type. The instantiations below make test names
// from what it prints, so each case name must be unique within its table and hold only letters,
// digits and underscores.
void PrintTo(const RefusalCase& row, std::ostream* out)
{
    *out << row.name;
}

class RefusedFile : public testing::TestWithParam<RefusalCase> {};

// The programs' band reader, and the whole-picture reader kept as a second opinion.
void expectRefused(const std::function<void()>& read, Refusal expected)
{
    // Both error types are caught whichever is expected, so a file refused for the wrong reason
    // fails with the message that was raised. Any other exception leaves this function and fails
    // the test in GoogleTest.
    try {
        read();
        FAIL() << "the file was read without an error";
    } catch (const EReadError& error) {
        EXPECT_EQ(expected, Refusal::ReadError) << "raised: " << error.what();
        // The exact text is part of what is tested, not only the type.
        EXPECT_STREQ(error.what(), "Stream read error");
    } catch (const EInvalidGraphic& error) {
        EXPECT_EQ(expected, Refusal::NotValid) << "raised: " << error.what();
        EXPECT_STREQ(error.what(), "Bitmap image is not valid");
    }
}

TEST_P(RefusedFile, RaisesItsError)
{
    // Built once, so both readers judge the same bytes.
    const std::vector<std::uint8_t> file = GetParam().file();
    SCOPED_TRACE("band reader");
    expectRefused([&] { test::pixelsAsShipped(file); }, GetParam().expected);
    // The first trace lives on to the end of the test, so a failure below lists both; the later
    // one names the reader at work.
    SCOPED_TRACE("whole picture");
    expectRefused([&] { readBmp(file); }, GetParam().expected);
}

BmpRecipe bitFields16(std::uint32_t headerSize)
{
    // In the 5-6-5 layout the pixels are full red, full green, the lowest green bit alone and full
    // blue. The third shows that green really has six bits. The masks follow a 40-byte header, and
    // sit inside one of 52 bytes or more; 44 leaves room for only one of the three and is refused.
    BmpRecipe recipe = picture(16, {{0xF800, 0x07E0, 0x0020, 0x001F}});
    recipe.headerSize = headerSize;
    recipe.compression = 3;
    recipe.masks = std::array<std::uint32_t, 3>{0xF800, 0x07E0, 0x001F};
    return recipe;
}

// The 12-byte header is laid out differently from the longer ones: its width and height are 16-bit
// fields and its colour table has three bytes per entry instead of four.
BmpRecipe core(BmpRecipe recipe)
{
    recipe.headerSize = 12;
    return recipe;
}

// The two errors divide the cases. A file that ends before its headers, masks or colour table are
// complete is a read error; one whose fields are all there but hold an unusable value is not
// valid. Missing pixels are no error at all, as the placement cases further down show. Each case
// spoils one thing in an otherwise readable file where it can, so the error has one cause. The
// most negative height is listed because it has no positive counterpart in 32 bits.
const auto refusals = testing::Values(
    RefusalCase{"TenBytes", [] { return buildBmp(withChange(small24, [](BmpRecipe& s) { s.truncateTo = 10; })); },
                Refusal::ReadError},
    RefusalCase{"ThirteenBytes", [] { return buildBmp(withChange(small24, [](BmpRecipe& s) { s.truncateTo = 13; })); },
                Refusal::ReadError},
    RefusalCase{"EndsInsideHeaderSizeField",
                [] { return buildBmp(withChange(small24, [](BmpRecipe& s) { s.truncateTo = 16; })); },
                Refusal::ReadError},
    RefusalCase{"EndsInsideInformationHeader",
                [] { return buildBmp(withChange(small24, [](BmpRecipe& s) { s.truncateTo = 14 + 30; })); },
                Refusal::ReadError},
    RefusalCase{"EndsInsideLongHeader",
                [] {
                    return buildBmp(withChange(small24, [](BmpRecipe& s) {
                        s.headerSize = 124;
                        // The cut leaves the first 40 header bytes whole, and with them the size
                        // and depth. The file is still refused, as the header must be there to its
                        // declared end.
                        s.truncateTo = 14 + 100;
                    }));
                },
                Refusal::ReadError},
    RefusalCase{"EndsInsideCoreHeader",
                [] { return buildBmp(withChange(core(small24), [](BmpRecipe& s) { s.truncateTo = 14 + 8; })); },
                Refusal::ReadError},
    RefusalCase{"EndsInsideMasks",
                [] { return buildBmp(withChange(bitFields16(40), [](BmpRecipe& s) { s.truncateTo = 14 + 40 + 8; })); },
                Refusal::ReadError},
    RefusalCase{"EndsInsideColourTable",
                [] { return buildBmp(withChange(small8, [](BmpRecipe& s) { s.truncateTo = 14 + 40 + 100; })); },
                Refusal::ReadError},
    RefusalCase{"HeaderSizeBeyondFile",
                [] {
                    // Little-endian 0x7FFFFFF0 in the header size field at byte 14. The file keeps
                    // its 70 bytes, so the declared header ends far past them.
                    return patched(buildBmp(small24), 14, {0xF0, 0xFF, 0xFF, 0x7F});
                },
                Refusal::ReadError},
    RefusalCase{"HeaderSizeAtItsLargest",
                [] { return buildBmp(withChange(small24, [](BmpRecipe& s) { s.headerSize = 0xFFFFFFFF; })); },
                Refusal::ReadError},
    RefusalCase{"NotBM",
                [] {
                    // Only the second letter of the signature is wrong; the rest of the file is
                    // good.
                    return patched(buildBmp(small24), 0, {'B', 'A'});
                },
                Refusal::NotValid},
    RefusalCase{"ShortAndNotBM",
                [] { return std::vector<std::uint8_t>{'M', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; },
                Refusal::NotValid},
    RefusalCase{"PlanesZero", [] { return buildBmp(withChange(small24, [](BmpRecipe& s) { s.planes = 0; })); },
                Refusal::NotValid},
    RefusalCase{"PlanesTwo", [] { return buildBmp(withChange(small24, [](BmpRecipe& s) { s.planes = 2; })); },
                Refusal::NotValid},
    RefusalCase{"CorePlanesZero",
                [] { return buildBmp(withChange(core(small24), [](BmpRecipe& s) { s.planes = 0; })); },
                Refusal::NotValid},
    RefusalCase{"TwoBitsPerPixel",
                [] {
                    // The rows and table are well formed for this depth, so the depth itself is
                    // what gets refused.
                    return buildBmp(picture(2, {{0, 1, 2, 3}}, paletteOf(4, {red})));
                },
                Refusal::NotValid},
    RefusalCase{"ZeroBitsPerPixel",
                [] {
                    return buildBmp(withChange(small24, [](BmpRecipe& s) {
                        s.bitsPerPixel = 0;
                        // Pixel bytes are given directly, since rows cannot be packed at 0 bits
                        // per pixel.
                        s.rawPixels = {0, 0, 0, 0};
                    }));
                },
                Refusal::NotValid},
    RefusalCase{"CompressionFour",
                [] { return buildBmp(withChange(small24, [](BmpRecipe& s) { s.compression = 4; })); },
                Refusal::NotValid},
    RefusalCase{"BitFieldsInHeaderTooShortForMasks", [] { return buildBmp(bitFields16(44)); }, Refusal::NotValid},
    RefusalCase{"ThirtyTwoBitBitFieldsInHeaderTooShortForMasks",
                [] {
                    return buildBmp(withChange(picture(32, {{0x112233}}), [](BmpRecipe& s) {
                        // Three masks need 40 + 12 = 52 bytes; 48 holds only two of them.
                        s.headerSize = 48;
                        s.compression = 3;
                    }));
                },
                Refusal::NotValid},
    RefusalCase{"EightBitRunLengthOn4Bits",
                [] {
                    return buildBmp(withChange(picture(4, {{0}}, paletteOf(16, {red})), [](BmpRecipe& s) {
                        // Compression 1 is the 8-bit run-length form. The stream itself is sound,
                        // one pixel of index 0 and then the end of the bitmap, so only the clash
                        // with the depth can be the reason.
                        s.compression = 1;
                        s.rawPixels = {1, 0, 0, 1};
                    }));
                },
                Refusal::NotValid},
    RefusalCase{"FourBitRunLengthOn8Bits",
                [] {
                    return buildBmp(withChange(small8, [](BmpRecipe& s) {
                        // The reverse clash: compression 2 is the 4-bit form, declared on 8-bit
                        // pixels.
                        s.compression = 2;
                        s.rawPixels = {1, 0, 0, 1};
                    }));
                },
                Refusal::NotValid},
    RefusalCase{"HeaderSizeZero", [] { return buildBmp(withChange(small24, [](BmpRecipe& s) { s.headerSize = 0; })); },
                Refusal::NotValid},
    RefusalCase{"HeaderSize16", [] { return buildBmp(withChange(small24, [](BmpRecipe& s) { s.headerSize = 16; })); },
                Refusal::NotValid},
    RefusalCase{"HeaderSize39", [] { return buildBmp(withChange(small24, [](BmpRecipe& s) { s.headerSize = 39; })); },
                Refusal::NotValid},
    RefusalCase{"ColoursUsed257",
                [] { return buildBmp(withChange(small8, [](BmpRecipe& s) { s.coloursUsed = 257; })); },
                Refusal::NotValid},
    RefusalCase{"WidthZero", [] { return buildBmp(withChange(small24, [](BmpRecipe& s) { s.width = 0; })); },
                Refusal::NotValid},
    RefusalCase{"NegativeWidth", [] { return buildBmp(withChange(small24, [](BmpRecipe& s) { s.width = -2; })); },
                Refusal::NotValid},
    RefusalCase{"HeightZero", [] { return buildBmp(withChange(small24, [](BmpRecipe& s) { s.height = 0; })); },
                Refusal::NotValid},
    RefusalCase{"MostNegativeHeight",
                [] { return buildBmp(withChange(small24, [](BmpRecipe& s) { s.height = INT_MIN; })); },
                Refusal::NotValid},
    RefusalCase{"CoreWidthZero", [] { return buildBmp(withChange(core(small24), [](BmpRecipe& s) { s.width = 0; })); },
                Refusal::NotValid},
    RefusalCase{"CoreHeightZero",
                [] { return buildBmp(withChange(core(small24), [](BmpRecipe& s) { s.height = 0; })); },
                Refusal::NotValid});

INSTANTIATE_TEST_SUITE_P(Headers, RefusedFile, refusals, testing::PrintToStringParamName());

TEST(ReadBmp, EmptyFileGivesEmptyBitmap)
{
    // No bytes at all means no picture, not a broken one. A file of ten bytes, by contrast, raises
    // the read error above.
    const Bitmap bitmap = readBmp(std::vector<std::uint8_t>{});
    EXPECT_TRUE(bitmap.empty());
    EXPECT_EQ(bitmap.width(), 0);
    EXPECT_EQ(bitmap.height(), 0);
}

// ---- Decoded pixels ------------------------------------------------------------------------

struct DecodeCase {
    // Expected pixels are 0xRRGGBB with the top row first, whatever the file's row order or depth.
    std::string name;
    std::function<std::vector<std::uint8_t>()> file;
    PixelGrid expected;
};

void PrintTo(const DecodeCase& row, std::ostream* out)
{
    *out << row.name;
}

// Three tables below run through this one fixture, so each instantiation needs its own prefix.
class DecodedFile : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodedFile, HasTheExpectedPixels)
{
    const std::vector<std::uint8_t> file = GetParam().file();
    // Each reader is held against the written-out pixels and not against the other, so a mistake
    // that both share still shows.
    EXPECT_EQ(test::pixelsAsShipped(file), GetParam().expected) << "band reader";
    EXPECT_EQ(pixelsOf(readBmp(file)), GetParam().expected) << "whole picture";
}

// The recipe is captured by value because the table's arguments are temporaries that are gone by
// the time a test calls the function.
std::function<std::vector<std::uint8_t>()> built(BmpRecipe recipe)
{
    return [recipe] { return buildBmp(recipe); };
}

// The change is applied while the table is built; only the file is left for later.
std::function<std::vector<std::uint8_t>()> built(BmpRecipe recipe, const std::function<void(BmpRecipe&)>& change)
{
    return built(withChange(std::move(recipe), change));
}

const PixelGrid small24Pixels = {{0x112233, 0x445566}, {0x778899, 0xAABBCC}};
const PixelGrid small8Pixels = {{0xFF0000, 0x00FF00}, {0x00FF00, 0xFF0000}};
// Channels are stretched to the full 0 to 255: 31 of 31 gives 0xFF, and the lowest of green's six
// bits, 1 of 63, gives 4, hence 0x000400.
const PixelGrid bitFields16Pixels = {{0xFF0000, 0x00FF00, 0x000400, 0x0000FF}};

// Every depth, header size and mask layout that decodes. Nine one-bit pixels need a second byte:
// the first row is stored as 0x59, 0x80 and then padding. An index beyond the colours in use reads
// as black. Without bit fields, 16-bit pixels are 5-5-5: 0x0010 is blue 16 of 31, which becomes
// 0x84, and the top bit of 0x8000 belongs to no channel, so that pixel is black.
const auto depths = testing::Values(
    DecodeCase{"OneBitAcrossByteBoundary",
               built(picture(1, {{0, 1, 0, 1, 1, 0, 0, 1, 1}, {1, 0, 0, 0, 0, 0, 0, 0, 0}}, {red, blue})),
               {{0xFF0000, 0x0000FF, 0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF},
                {0x0000FF, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000}}},
    DecodeCase{"OneBitOneColourUsed",
               built(picture(1, {{0, 1}}, {white}), [](BmpRecipe& s) { s.coloursUsed = 1; }),
               {{0xFFFFFF, 0x000000}}},
    DecodeCase{
        "FourBitOddWidth",
        built(picture(4, {{0, 15, 1}},
                      paletteOf(16, {red, green, blue, white, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {9, 8, 7}}))),
        {{0xFF0000, 0x090807, 0x00FF00}}},
    DecodeCase{"EightBitThreeColoursUsedIndexPastTableIsBlack",
               built(picture(8, {{0, 1, 2, 3, 200}}, {red, green, blue}), [](BmpRecipe& s) { s.coloursUsed = 3; }),
               {{0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0x000000}}},
    DecodeCase{
        "EightBitColoursUsedZeroMeans256",
        built(picture(8, {{255, 0}}, paletteOf(256, {red, {}, {}})), [](BmpRecipe& s) { s.palette[255] = blue; }),
        {{0x0000FF, 0xFF0000}}},
    DecodeCase{"EightBitHeader52",
               built(small8, [](BmpRecipe& s) { s.headerSize = 52; }),
               {{0xFF0000, 0x00FF00}, {0x00FF00, 0xFF0000}}},
    DecodeCase{"EightBitHeader108",
               built(small8, [](BmpRecipe& s) { s.headerSize = 108; }),
               {{0xFF0000, 0x00FF00}, {0x00FF00, 0xFF0000}}},
    DecodeCase{"EightBitHeader124",
               built(small8, [](BmpRecipe& s) { s.headerSize = 124; }),
               {{0xFF0000, 0x00FF00}, {0x00FF00, 0xFF0000}}},
    DecodeCase{"EightBitHeader64",
               built(small8, [](BmpRecipe& s) { s.headerSize = 64; }),
               {{0xFF0000, 0x00FF00}, {0x00FF00, 0xFF0000}}},
    DecodeCase{"CoreHeaderEightBit", built(core(small8)), {{0xFF0000, 0x00FF00}, {0x00FF00, 0xFF0000}}},
    DecodeCase{"CoreHeaderOneBit", built(core(picture(1, {{1, 0}}, {green, blue}))), {{0x0000FF, 0x00FF00}}},
    DecodeCase{"CoreHeaderTwentyFourBit", built(core(small24)), small24Pixels},
    DecodeCase{"TwentyFourBitBottomUp", built(small24), small24Pixels},
    DecodeCase{"TwentyFourBitTopDown", built(small24, [](BmpRecipe& s) { s.topDown = true; }), small24Pixels},
    DecodeCase{"EightBitTopDown",
               built(small8, [](BmpRecipe& s) { s.topDown = true; }),
               {{0xFF0000, 0x00FF00}, {0x00FF00, 0xFF0000}}},
    DecodeCase{"OnePixel", built(picture(24, {{0xABCDEF}})), {{0xABCDEF}}},
    DecodeCase{"OneRow", built(picture(24, {{1, 2, 3, 4, 5}})), {{1, 2, 3, 4, 5}}},
    DecodeCase{"OneColumn", built(picture(24, {{1}, {2}, {3}})), {{1}, {2}, {3}}},
    DecodeCase{"SixteenBitFiveFiveFive",
               built(picture(16, {{0x7FFF, 0x7C00, 0x03E0, 0x001F, 0x0010, 0x8000}})),
               {{0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x000084, 0x000000}}},
    DecodeCase{"SixteenBitMasksInHeader124IgnoredWithoutBitFields",
               built(picture(16, {{0x7C00, 0x001F}}),
                     [](BmpRecipe& s) {
                         s.headerSize = 124;
                         // These 5-6-5 masks lie in the header, but compression is not 3, so 5-5-5
                         // applies. Had they been used, 0x7C00 would be red 15 of 31 with green 32
                         // of 63 instead of pure red.
                         s.masks = std::array<std::uint32_t, 3>{0xF800, 0x07E0, 0x001F};
                     }),
               {{0xFF0000, 0x0000FF}}},
    DecodeCase{"SixteenBitBitFieldsAfterHeader40", built(bitFields16(40)), bitFields16Pixels},
    DecodeCase{"SixteenBitBitFieldsInHeader52", built(bitFields16(52)), bitFields16Pixels},
    DecodeCase{"SixteenBitBitFieldsInHeader56", built(bitFields16(56)), bitFields16Pixels},
    DecodeCase{"SixteenBitBitFieldsInHeader108", built(bitFields16(108)), bitFields16Pixels},
    DecodeCase{"SixteenBitBitFieldsInHeader124", built(bitFields16(124)), bitFields16Pixels},
    DecodeCase{"SixteenBitNarrowChannels",
               built(withChange(bitFields16(40),
                                [](BmpRecipe& s) {
                                    s.masks = std::array<std::uint32_t, 3>{0x0030, 0x000E, 0x0001}; // 2, 3 and 1 bits
                                    // One channel at a time, then all of them: red 1 of 3 gives
                                    // 0x55, green 2 of 7 gives 0x49 and blue 1 of 1 gives 0xFF.
                                    s.rows = {{0x0010, 0x0004, 0x0001, 0x003F}};
                                })),
               {{0x550000, 0x004900, 0x0000FF, 0xFFFFFF}}},
    DecodeCase{"SixteenBitMissingChannelIsZero",
               built(withChange(bitFields16(40),
                                [](BmpRecipe& s) {
                                    // An empty mask must give 0 for its channel and not upset the
                                    // others: 0x1234 splits into red 0x12 and green 0x34.
                                    s.masks = std::array<std::uint32_t, 3>{0xFF00, 0x00FF, 0};
                                    // The base recipe is four pixels wide, so the width has to
                                    // follow the new row.
                                    s.width = 1;
                                    s.rows = {{0x1234}};
                                })),
               {{0x123400}}},
    DecodeCase{"ThirtyTwoBitFourthByteIgnored", built(picture(32, {{0xAA112233, 0x00FFFFFF}})), {{0x112233, 0xFFFFFF}}},
    DecodeCase{"ThirtyTwoBitStandardMasks",
               built(picture(32, {{0xAA112233}}),
                     [](BmpRecipe& s) {
                         s.compression = 3;
                         // The same layout as 32-bit pixels without masks, so 0xAA, which no mask
                         // covers, is dropped here too.
                         s.masks = std::array<std::uint32_t, 3>{0xFF0000, 0xFF00, 0xFF};
                     }),
               {{0x112233}}},
    DecodeCase{"ThirtyTwoBitSwappedMasks",
               built(picture(32, {{0x00112233}}),
                     [](BmpRecipe& s) {
                         s.compression = 3;
                         // Masks are listed red, green, blue. Red now takes the low byte 0x33 and
                         // blue the high byte 0x11, which turns 0x112233 into 0x332211.
                         s.masks = std::array<std::uint32_t, 3>{0xFF, 0xFF00, 0xFF0000};
                     }),
               {{0x332211}}},
    DecodeCase{"ThirtyTwoBitTenBitChannelsKeepHighBits",
               built(picture(32, {{0x3FF80001}}),
                     [](BmpRecipe& s) {
                         s.compression = 3;
                         // In 0x3FF80001 red is 1023, green 512 and blue 1. Brought down to eight
                         // bits they are 0xFF, 0x80 and 0: the low bits are lost, not the high
                         // ones.
                         s.masks = std::array<std::uint32_t, 3>{0x3FF00000, 0x000FFC00, 0x000003FF};
                     }),
               {{0xFF8000}}},
    DecodeCase{"ThirtyTwoBitMasksInHeader56",
               built(picture(32, {{0x11223344}}),
                     [](BmpRecipe& s) {
                         s.headerSize = 56;
                         s.compression = 3;
                         // The channels fill the upper three bytes, so the lowest, 0x44, is the
                         // one ignored. The masks are read from inside the 56-byte header.
                         s.masks = std::array<std::uint32_t, 3>{0xFF000000, 0x00FF0000, 0x0000FF00};
                     }),
               {{0x112233}}});

INSTANTIATE_TEST_SUITE_P(Depths, DecodedFile, depths, testing::PrintToStringParamName());

// Bit fields at depths whose rows serve as stored, as some writers give every picture: the masks,
// whatever they say, are not used.
BmpRecipe bitFieldsEverywhere(BmpRecipe recipe, std::uint32_t headerSize, bool topDown = false)
{
    recipe.headerSize = headerSize;
    recipe.compression = 3;
    recipe.topDown = topDown;
    // Red and blue are swapped on purpose: a reader that applied these masks to 24-bit pixels
    // would turn 0x112233 into 0x332211 and fail.
    recipe.masks = std::array<std::uint32_t, 3>{0x0000FF, 0x00FF00, 0xFF0000};
    return recipe;
}

// A header of 44 bytes is too short for the masks and is refused at 16 and 32 bits, but passes
// here, because these depths have no need of masks. The 40-byte 8-bit case goes further and has
// none in the file.
const auto bitFieldsAsStored = testing::Values(
    DecodeCase{"TwentyFourBitHeader124", built(bitFieldsEverywhere(small24, 124)), small24Pixels},
    DecodeCase{"TwentyFourBitHeader124TopDown", built(bitFieldsEverywhere(small24, 124, true)), small24Pixels},
    DecodeCase{"TwentyFourBitHeader108", built(bitFieldsEverywhere(small24, 108)), small24Pixels},
    DecodeCase{"TwentyFourBitHeader56", built(bitFieldsEverywhere(small24, 56)), small24Pixels},
    DecodeCase{"TwentyFourBitHeader44", built(bitFieldsEverywhere(small24, 44)), small24Pixels},
    // The 12 bytes after the header are not masks at this depth; the offset passes over them.
    DecodeCase{"TwentyFourBitHeader40MaskBytesBeforeOffset", built(bitFieldsEverywhere(small24, 40)), small24Pixels},
    DecodeCase{"EightBitHeader124", built(bitFieldsEverywhere(small8, 124)), small8Pixels},
    DecodeCase{"EightBitHeader108TopDown", built(bitFieldsEverywhere(small8, 108, true)), small8Pixels},
    DecodeCase{"EightBitHeader40", built(bitFieldsEverywhere(small8, 40), [](BmpRecipe& s) { s.masks.reset(); }),
               small8Pixels},
    DecodeCase{"FourBitHeader124",
               built(bitFieldsEverywhere(picture(4, {{0, 15, 1}}, paletteOf(16, {red, green, blue})), 124)),
               {{0xFF0000, 0x000000, 0x00FF00}}},
    DecodeCase{"OneBitHeader124",
               built(bitFieldsEverywhere(picture(1, {{1, 0, 1}}, {white, blue}), 124)),
               {{0x0000FF, 0xFFFFFF, 0x0000FF}}});

INSTANTIATE_TEST_SUITE_P(BitFieldsAsStored, DecodedFile, bitFieldsAsStored, testing::PrintToStringParamName());

// Where the pixels are taken from, and what stands for those the file does not hold.
// Where the header's offset puts the pixels. Each file is also read with bytes appended: what
// follows the pixels never moves them.
const PixelGrid allRed = {{0xFF0000, 0xFF0000}, {0xFF0000, 0xFF0000}};
// A usable offset is followed even across a gap. One that is 0, inside the headers or masks, or
// past the end of the file is ignored, and the pixels are taken right after the headers and table.
// An offset inside the table also sets its length: 14 + 12 + 3 * 100 leaves 100 three-byte
// entries. With the offset at the very end of the headers no entry is left and every index is
// black.
const auto offsets = testing::Values(
    DecodeCase{"OffsetPastGapAfterHeader", built(small24, [](BmpRecipe& s) { s.pixelOffset = 14 + 40 + 22; }),
               small24Pixels},
    DecodeCase{"OffsetPastGapAfterColourTable", built(small8, [](BmpRecipe& s) { s.pixelOffset = 14 + 40 + 1024 + 6; }),
               small8Pixels},
    DecodeCase{"OffsetAtEndOfColourTable", built(small8), small8Pixels},
    // An offset inside the table shortens it: here to red and green, the pixels then being the
    // zero bytes of the rest of the table, index 0.
    DecodeCase{"OffsetInsideWholeColourTableShortensIt",
               built(small8, [](BmpRecipe& s) { s.pixelOffset = 14 + 40 + 8; }), allRed},
    DecodeCase{"OffsetInsideWholeCoreColourTableShortensIt",
               built(core(small8), [](BmpRecipe& s) { s.pixelOffset = 14 + 12 + 3 * 100; }), allRed},
    DecodeCase{"OffsetAtEndOfHeadersLeavesNoTable",
               built(small8, [](BmpRecipe& s) { s.pixelOffset = 14 + 40; }),
               {{0, 0}, {0, 0}}},
    DecodeCase{"ColourTableShorterThanClaimed", built(picture(8, {{0, 1}}, {red, green})), {{0xFF0000, 0x00FF00}}},
    DecodeCase{
        "SixteenOfTheDeclared256Entries",
        built(picture(
            8, {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}},
            {red, green, blue, white, red, green, blue, white, red, green, blue, white, red, green, blue, {1, 2, 3}})),
        {{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
         {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
         {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
         {0xFF0000, 0x00FF00, 0x0000FF, 0x010203}}},
    DecodeCase{"ColourTableShorterThanColoursUsed",
               built(picture(4, {{0, 1, 2}}, {red, green}), [](BmpRecipe& s) { s.coloursUsed = 16; }),
               {{0xFF0000, 0x00FF00, 0x000000}}},
    DecodeCase{"OffsetZeroIgnored", built(small8, [](BmpRecipe& s) { s.pixelOffset = 0; }), small8Pixels},
    DecodeCase{"OffsetInsideHeadersIgnored", built(small8, [](BmpRecipe& s) { s.pixelOffset = 10; }), small8Pixels},
    DecodeCase{"OffsetInsideMasksIgnored", built(bitFields16(40), [](BmpRecipe& s) { s.pixelOffset = 14 + 40 + 4; }),
               bitFields16Pixels},
    DecodeCase{"OffsetPastEndOfFileIgnored", built(small24, [](BmpRecipe& s) { s.pixelOffset = 0xFFFFFFF0; }),
               small24Pixels});

// Kept apart from DecodedFile because a parameterised test runs on every table of its fixture.
// Bytes appended to the cut files among the placement cases could be read as their missing pixels.
class OffsetFile : public testing::TestWithParam<DecodeCase> {};

TEST_P(OffsetFile, HasTheExpectedPixelsWhateverFollowsThem)
{
    // Zero appended bytes checks the file as built. The other lengths run from a few bytes to far
    // more than these small pictures hold.
    for (const std::size_t appended : {0, 4, 2000, 70000})
        for (const std::uint8_t filler : {0x00, 0xFF}) {
            // Built afresh in each round, because the next line makes it longer.
            std::vector<std::uint8_t> file = GetParam().file();
            file.resize(file.size() + appended, filler);
            EXPECT_EQ(test::pixelsAsShipped(file), GetParam().expected) << appended << " bytes appended, band reader";
            EXPECT_EQ(pixelsOf(readBmp(file)), GetParam().expected) << appended << " bytes appended, whole picture";
        }
}

INSTANTIATE_TEST_SUITE_P(Offsets, OffsetFile, offsets, testing::PrintToStringParamName());

// What stands for the pixels that the file does not hold.
const auto placements = testing::Values(
    DecodeCase{"OffsetAtEndOfFileIgnored", [] {
                   std::vector<std::uint8_t> file = buildBmp(small24);
                   // 70 bytes, so the size fits the single low byte of the patched offset; a
                   // picture that made the file longer than 255 bytes would need more of the
                   // field. The offset then points just past the last byte. This case cannot join
                   // the offset table: with bytes appended, the same offset would lie inside the
                   // file.
                   const auto size = static_cast<std::uint8_t>(file.size());
                   return patched(file, 10, {size, 0, 0, 0});
               },
               small24Pixels},
    DecodeCase{"MissingRowsOfBottomUpFileAreTopRows", built(picture(24, {{1}, {2}, {3}, {4}}), [](BmpRecipe& s) { s.truncateTo = 14 + 40 + 8; }),
               {{0}, {0}, {3}, {4}}},
    DecodeCase{"MissingRowsOfTopDownFileAreBottomRows", built(picture(24, {{1}, {2}, {3}, {4}}), [](BmpRecipe& s) { s.topDown = true; s.truncateTo = 14 + 40 + 8; }),
               {{1}, {2}, {0}, {0}}},
    DecodeCase{"RowCutInsidePixelKeepsItsBytes", built(picture(24, {{0x112233, 0x445566, 0x778899}}), [](BmpRecipe& s) { s.truncateTo = 14 + 40 + 4; }),
               {{0x112233, 0x000066, 0}}},
    DecodeCase{"SixteenBitRowCutInsidePixel", built(picture(16, {{0x7FFF, 0x7C1F}}), [](BmpRecipe& s) { s.truncateTo = 14 + 40 + 3; }),
               {{0xFFFFFF, 0x0000FF}}},
    DecodeCase{"ThirtyTwoBitRowCutInsidePixel", built(picture(32, {{0x112233, 0x445566}}), [](BmpRecipe& s) { s.truncateTo = 14 + 40 + 6; }),
               {{0x112233, 0x005566}}},
    DecodeCase{"MissingPalettePixelsTakeFirstEntry", built(picture(8, {{1}, {1}}, paletteOf(256, {green, red})), [](BmpRecipe& s) { s.truncateTo = 14 + 40 + 1024 + 4; }),
               {{0x00FF00}, {0xFF0000}}},
    DecodeCase{"FourBitRowCutTakesFirstEntry", built(picture(4, {{1, 1, 1, 1, 1, 1, 1, 1, 1}}, paletteOf(16, {green, red})), [](BmpRecipe& s) { s.truncateTo = 14 + 40 + 64 + 2; }),
               {{0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00}}},
    DecodeCase{"NoPixelDataAtAll", built(picture(8, {{1, 1}}, paletteOf(256, {blue, red})), [](BmpRecipe& s) { s.truncateTo = 14 + 40 + 1024; }),
               {{0x0000FF, 0x0000FF}}},
    DecodeCase{"ImageSizeFieldEndsThePixelData", built(picture(24, {{1}, {2}}), [](BmpRecipe& s) { s.imageSize = 4; }), {{0}, {2}}},
    DecodeCase{"BytesAfterPixelDataIgnored", [] {
                   std::vector<std::uint8_t> file = buildBmp(picture(24, {{1}}));
                   // The one pixel takes a 4-byte row, so these bytes are exactly as long as
                   // another row would be, and must not show up as one.
                   file.insert(file.end(), {0xFF, 0xFF, 0xFF, 0xFF});
                   return file;
               },
               {{1}}});

// How the cut cases add up: 8 bytes of pixels hold two 4-byte rows, which are the lower two of a
// bottom-up picture and the upper two of a top-down one. Four bytes of a 24-bit row hold one pixel
// and the blue byte of the next, so 0x445566 becomes 0x000066. Missing bytes count as zero, which
// at depths with a table means entry 0 and not black. An image size of 4 ends the pixels after the
// first stored row in the same way.
INSTANTIATE_TEST_SUITE_P(Placement, DecodedFile, placements, testing::PrintToStringParamName());

TEST(ReadBmp, BottomUpAndTopDownFilesGiveTheSameRows)
{
    // Each pixel holds its own row and column, so a swapped row or a shifted column cannot go
    // unnoticed. Five columns also give 24-bit rows of 15 bytes, which need padding.
    PixelGrid rows;
    for (std::uint32_t y = 0; y < 7; ++y) {
        rows.emplace_back();
        for (std::uint32_t x = 0; x < 5; ++x)
            rows.back().push_back(y * 0x100 + x);
    }
    for (const int bits : {8, 24, 32}) {
        SCOPED_TRACE(bits);
        std::vector<BmpColour> palette;
        // Every entry differs, so two different indices never give the same colour.
        for (int i = 0; i < 256; ++i)
            palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7});
        // The 8-bit picture has a grid of its own because the values in rows reach 0x604, too
        // large for an index. It uses both ends of the table.
        BmpRecipe recipe = picture(bits, bits == 8 ? PixelGrid{{0, 1, 2}, {3, 4, 5}, {250, 251, 252}} : rows,
                                   bits == 8 ? palette : std::vector<BmpColour>{});
        const PixelGrid bottomUp = pixelsOf(readBmp(buildBmp(recipe)));
        // Only the stored row order changes between the two files, so the pixels read must stay
        // the same.
        recipe.topDown = true;
        EXPECT_EQ(pixelsOf(readBmp(buildBmp(recipe))), bottomUp);
    }
}

TEST(ReadBmp, SpanAndVectorGiveTheSamePicture)
{
    // The vector is const, so neither call can take its storage and both read the same bytes.
    const std::vector<std::uint8_t> file = buildBmp(small8);
    EXPECT_EQ(pixelsOf(readBmp(std::span<const std::uint8_t>(file))), pixelsOf(readBmp(file)));
}

TEST(ReadBmp, KeepsSizeAndDepth)
{
    // A top-down file stores its height as a negative number; the bitmap must still report 2.
    const Bitmap bitmap = readBmp(buildBmp(withChange(small8, [](BmpRecipe& s) { s.topDown = true; })));
    EXPECT_EQ(bitmap.width(), 2);
    EXPECT_EQ(bitmap.height(), 2);
    // The depth is the file's own, not the 24 bits in which rows are handed out.
    EXPECT_EQ(bitmap.bitsPerPixel(), 8);
    EXPECT_EQ(readBmp(buildBmp(core(small24))).bitsPerPixel(), 24);
}

} // namespace
} // namespace tamblewick
