/*
 * Checks loading a picture by its file name, from the choice of format by extension to the decoded
 * bitmap and the errors for files that are refused. A load returns the bitmap and describes it in
 * a holder, so the load tests look at both. They run inside a temporary folder made the current
 * directory, which lets them pass bare names and compare messages that quote those names. The
 * holder starts with a small known picture, so a refused load can be seen to leave it in place.
 */
#include "conversion/transcoding/picture_loader.h"
#include "whole_picture/picture_loading.h"

#include "conversion/bmp/bmp_bitmap_data.h"
#include "conversion/transcoding/picture_holder.h"
#include "errors/errors.h"
#include "support/bmp_builder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;

// One file name with the extension expected from it, in the case it was written and without the
// dot, and the format that extension stands for, or nullopt when it is unknown.
struct ExtensionCase {
    const char* name;
    const char* fileName;
    const char* extension;
    std::optional<PictureFormat> format;
};

class PictureExtensionTest : public testing::TestWithParam<ExtensionCase> {};

TEST_P(PictureExtensionTest, PicksTheFormatByTheLastExtension)
{
    const ExtensionCase& c = GetParam();
    EXPECT_EQ(pictureExtension(c.fileName), c.extension);
    EXPECT_EQ(pictureFormatFor(pictureExtension(c.fileName)), c.format);
}

// A slash, backslash or colon after the last dot means the dot belongs to an earlier part of the
// name, so "a.bmp:b" has no extension.
INSTANTIATE_TEST_SUITE_P(Names, PictureExtensionTest,
                         testing::Values(ExtensionCase{"Bitmap", "photo.bmp", "bmp", PictureFormat::Bitmap},
                                         ExtensionCase{"UpperCase", "PHOTO.BMP", "BMP", PictureFormat::Bitmap},
                                         ExtensionCase{"MixedCase", "Photo.bMp", "bMp", PictureFormat::Bitmap},
                                         ExtensionCase{"SeveralDots", "my.trip.bmp", "bmp", PictureFormat::Bitmap},
                                         ExtensionCase{"Jpeg", "a.jpeg", "jpeg", PictureFormat::Jpeg},
                                         ExtensionCase{"Jpg", "a.JPG", "JPG", PictureFormat::Jpeg},
                                         ExtensionCase{"Icon", "a.ico", "ico", PictureFormat::Icon},
                                         ExtensionCase{"Metafile", "a.wmf", "wmf", PictureFormat::Metafile},
                                         ExtensionCase{"EnhancedMetafile", "a.Emf", "Emf", PictureFormat::Metafile},
                                         ExtensionCase{"LongerExtension", "scan.bmpx", "bmpx", std::nullopt},
                                         ExtensionCase{"NoExtension", "README", "", std::nullopt},
                                         ExtensionCase{"TrailingDot", "photo.", "", std::nullopt},
                                         ExtensionCase{"DotInAFolderName", "pics.bmp/photo", "", std::nullopt},
                                         ExtensionCase{"BackslashAfterDot", "a.bmp\\b", "", std::nullopt},
                                         ExtensionCase{"ColonAfterDot", "a.bmp:b", "", std::nullopt},
                                         // Only ASCII letters are lowered: a non-ASCII byte keeps the name unknown.
                                         ExtensionCase{"NonAsciiLetter", "a.bm\xd0", "bm\xd0", std::nullopt}),
                         [](const auto& row) { return std::string(row.param.name); });

class LoadPictureTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the change, because the working directory belongs to the whole process and
        // TearDown has to put it back for later tests.
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
        holder_.replace(HeldPicture{2, 1, 24});
    }
    void TearDown() override { fs::current_path(previous_); }

    void expectHolderUnchanged() const
    {
        ASSERT_TRUE(holder_.hasPicture());
        EXPECT_EQ(*holder_.picture(), (HeldPicture{2, 1, 24}));
    }

    // Any exception other than Error passes through the handler and fails the test. The message
    // must match in full, and the holder is checked even when the load wrongly succeeds.
    template <typename Error> void expectRefused(const std::string& name, const std::string& message)
    {
        try {
            loadPicture(name, holder_);
            ADD_FAILURE() << name << " loaded";
        } catch (const Error& error) {
            EXPECT_EQ(error.what(), message);
        }
        expectHolderUnchanged();
    }

    test::TempDir dir_;
    fs::path previous_;
    PictureHolder holder_;
};

TEST_F(LoadPictureTest, LoadsABitmapWhateverTheExtensionsCase)
{
    test::BmpRecipe recipe;
    recipe.width = 3;
    recipe.height = 2;
    recipe.rows = {{0x112233, 0x445566, 0x778899}, {0xAABBCC, 0xDDEEFF, 0x000000}};
    dir_.writeFile("PHOTO.BMP", test::buildBmp(recipe));
    const Bitmap bitmap = loadPicture("PHOTO.BMP", holder_);
    ASSERT_TRUE(holder_.hasPicture());
    EXPECT_EQ(*holder_.picture(), (HeldPicture{3, 2, 24}));
    // The recipe gives pixels as 0xRRGGBB and the bitmap gives blue first, so 0x112233 comes back
    // as 0x33, 0x22, 0x11.
    EXPECT_EQ(bitmap.pixelBgr(0, 0), (std::array<std::uint8_t, 3>{0x33, 0x22, 0x11}));
}

TEST_F(LoadPictureTest, ReadsIntoStorageFromThePool)
{
    test::BmpRecipe recipe;
    recipe.width = 2;
    recipe.height = 2;
    recipe.rows = {{0x010203, 0x040506}, {0x070809, 0x0A0B0C}};
    dir_.writeFile("photo.bmp", test::buildBmp(recipe));
    BufferPool pool;
    // Larger than the file, which takes 14 + 40 header bytes and two rows of 8, so the storage
    // need not grow. The 0xEE filling would show up in the pixels if old bytes were left among
    // them.
    std::vector<std::uint8_t> kept(4096, 0xEE);
    // Taken before the move: moving a vector hands over its buffer, so this address still
    // identifies the storage once the pool owns it.
    const std::uint8_t* storage = kept.data();
    pool.give(std::move(kept));

    const Bitmap bitmap = loadPicture("photo.bmp", holder_, pool);
    EXPECT_EQ(bitmap.data()->bytes.data(), storage);
    EXPECT_EQ(test::pixelsOf(bitmap), (test::PixelGrid{{0x010203, 0x040506}, {0x070809, 0x0A0B0C}}));
    // The bitmap still holds the storage, so the pool has nothing left to lend.
    EXPECT_EQ(pool.keptCount(), 0U);

    EXPECT_THROW(loadPicture("photo.gif", holder_, pool), EInvalidGraphic);
    EXPECT_THROW(loadPicture("photo.ico", holder_, pool), EInvalidGraphic);
}

TEST_F(LoadPictureTest, EmptyFileGivesAnEmptyBitmap)
{
    // A file of no bytes is not an error: the load succeeds and an empty picture replaces the 2 x
    // 1 one.
    dir_.writeFile("empty.bmp", {});
    loadPicture("empty.bmp", holder_);
    ASSERT_TRUE(holder_.hasPicture());
    EXPECT_TRUE(holder_.picture()->empty());
}

TEST_F(LoadPictureTest, UnknownExtensionsAreRefusedWithTheExtensionAsWritten)
{
    dir_.writeFile("scan.BmpX", std::vector<std::uint8_t>{'B', 'M'});
    expectRefused<EInvalidGraphic>("scan.BmpX", "Unknown picture file extension (.BmpX)");
    // No README exists here, so this message also shows that the name is judged before the file is
    // opened.
    expectRefused<EInvalidGraphic>("README", "Unknown picture file extension (.)");
}

TEST_F(LoadPictureTest, OtherKnownFormatsAreRefusedAsUnsupported)
{
    dir_.writeFile("photo.jpg", std::vector<std::uint8_t>{0xFF, 0xD8});
    expectRefused<EInvalidGraphic>("photo.jpg", "Picture file format not supported (.jpg)");
}

TEST_F(LoadPictureTest, FilesThatCannotBeOpenedOrReadKeepThePreviousPicture)
{
    // A folder with a bitmap's name gives the same error as a missing file.
    fs::create_directory(dir_.path() / "x.bmp");
    expectRefused<EFOpenError>("x.bmp", "Cannot open file x.bmp");
    expectRefused<EFOpenError>("absent.bmp", "Cannot open file absent.bmp");
    // Ten bytes end inside the 14-byte file header, which is a read error. The 60 bytes further
    // down are enough for both headers, 14 + 40, and are refused for what they contain.
    dir_.writeFile("short.bmp", std::vector<std::uint8_t>(10, 'B'));
    expectRefused<EReadError>("short.bmp", "Stream read error");
    dir_.writeFile("not.bmp", std::vector<std::uint8_t>(60, 'X'));
    expectRefused<EInvalidGraphic>("not.bmp", "Bitmap image is not valid");
}

} // namespace
} // namespace tamblewick
