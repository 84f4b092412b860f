/*
 * Checks the conversion of one source file to a JPEG file in a target folder, through prepare and
 * then commit on its result. Successful output is compared byte for byte with the same bitmap read
 * whole and encoded in memory. The fixture's transcoder and holder live through a whole test, so
 * consecutive conversions show whether anything of one picture leaks into the next. Failure tests
 * put a known file in the target folder first or list the folder afterwards, to show that nothing
 * was replaced or left behind.
 */
#include "conversion/transcoding/transcoder.h"

#include "conversion/jpeg/jpeg_writer.h"
#include "conversion/transcoding/picture_holder.h"
#include "errors/errors.h"
#include "support/bmp_builder.h"
#include "support/file_size_limit.h"
#include "support/jpeg_inspect.h"
#include "support/photo_pixels.h"
#include "support/shipped_road.h"
#include "support/temp_dir.h"
#include "whole_picture/bitmap_encoder.h"
#include "whole_picture/bitmap_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;

// Stands for a target file from before the conversion. It is no JPEG, so its bytes cannot be
// mistaken for new output.
const std::vector<std::uint8_t> kEarlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};

// A 24-bit bitmap of photo-like pixels; tests pass different seeds to get pictures that differ in
// content as well as size.
std::vector<std::uint8_t> photoBmp(int width, int height, std::uint32_t seed = 1)
{
    const std::vector<std::uint8_t> bgr = test::photoLikeBgr(width, height, seed);
    test::BmpRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint32_t> row;
        for (int x = 0; x < width; ++x) {
            // The source pixels are packed with no row padding, three bytes each and blue first.
            // In a picture 4 wide, pixel (1, 2) starts at (2 * 4 + 1) * 3 = 27, with its red at
            // 29.
            const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
            row.push_back(static_cast<std::uint32_t>(bgr[i + 2] << 16 | bgr[i + 1] << 8 | bgr[i]));
        }
        recipe.rows.push_back(std::move(row));
    }
    return test::buildBmp(recipe);
}

// An 8-bit run-length picture that writes only a few pixels of each row and skips the rest, over a
// colour table in which every index has a colour of its own.
std::vector<std::uint8_t> sparseRunLengthBmp(int width, int height)
{
    test::BmpRecipe recipe;
    recipe.bitsPerPixel = 8;
    recipe.compression = 1;
    recipe.width = width;
    recipe.height = height;
    // Distinct colours matter because a skipped pixel that kept an index from an earlier picture
    // would then change the JPEG.
    for (int i = 0; i < 256; ++i)
        recipe.palette.push_back(
            {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7)});
    recipe.coloursUsed = 256;
    // Each row is a run of two pixels of index y + 1, a move 10 right and 0 down, a run of three
    // of index 200, and an end of line. That writes columns 0, 1 and 12 to 14 and leaves the
    // others untouched. The index y + 1 fits its byte for heights up to 255.
    for (int y = 0; y < height; ++y)
        recipe.rawPixels.insert(recipe.rawPixels.end(),
                                {2, static_cast<std::uint8_t>(y + 1), 0, 2, 10, 0, 3, 200, 0, 0});
    recipe.rawPixels.insert(recipe.rawPixels.end(), {0, 1});
    return test::buildBmp(recipe);
}

// The reference result. A new encoder and a new output vector on every call keep it free of
// whatever the transcoder under test has in its buffers.
std::vector<std::uint8_t> expectedJpeg(const std::vector<std::uint8_t>& bmp, int quality)
{
    BitmapEncoder writer;
    std::vector<std::uint8_t> jpeg;
    writer.encode(readBmp(bmp), quality, jpeg);
    return jpeg;
}

// The source folder is the current directory, as a run leaves it; the target folder "out" is
// beside it.
class TranscoderTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(source());
        fs::create_directory(target());
        // Must come before the change of directory, or TearDown would return to the source folder
        // instead of where the process started.
        previous_ = fs::current_path();
        fs::current_path(source());
    }
    void TearDown() override { fs::current_path(previous_); }

    fs::path source() const { return dir_.path() / "source"; }
    fs::path target() const { return dir_.path() / "out"; }
    std::string targetText() const { return target().string(); }

    // The stream is a temporary that is closed at the end of the statement, so the bytes can be
    // read back as soon as this returns.
    void addSource(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        std::ofstream(source() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void addEarlier(const std::string& name) const
    {
        std::ofstream(target() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(kEarlier.data()), static_cast<std::streamsize>(kEarlier.size()));
    }

    // Lists whatever is in the target folder, so a leftover working file would show beside the
    // expected names. Directory iteration has no fixed order, hence the sort.
    std::vector<std::string> targetEntries() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(target()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Covers prepare and commit together, so the error may come from either. Another exception
    // type escapes the handler and fails the test, and the message must match exactly.
    template <typename Error>
    void expectError(const std::string& name, const std::string& folder, const std::string& message)
    {
        try {
            transcoder_.prepare(name, std::string(folder), 90, holder_).commit();
            ADD_FAILURE() << name << " was transcoded";
        } catch (const Error& error) {
            EXPECT_EQ(error.what(), message);
        }
    }

    test::TempDir dir_;
    fs::path previous_;
    // Shared by the conversions of one test, so later files meet buffers that earlier ones have
    // used.
    Transcoder transcoder_;
    PictureHolder holder_;
};

TEST_F(TranscoderTest, WritesTheJpegOfTheBitmapAndKeepsTheBitmap)
{
    const std::vector<std::uint8_t> bmp = photoBmp(640, 480);
    addSource("photo.bmp", bmp);
    transcoder_.prepare("photo.bmp", targetText(), 50, holder_).commit();

    const std::vector<std::uint8_t> written = test::readFileBytes(target() / "photo.jpg");
    EXPECT_EQ(written, expectedJpeg(bmp, 50));
    // Reads the size from the JPEG itself, a check that does not rest on the encoder agreeing with
    // its own output.
    const test::JpegLayout layout = test::inspectJpeg(written);
    EXPECT_EQ(layout.width, 640);
    EXPECT_EQ(layout.height, 480);
    ASSERT_TRUE(holder_.hasPicture());
    EXPECT_EQ(holder_.picture()->width, 640);
    EXPECT_EQ(holder_.picture()->height, 480);
    EXPECT_EQ(targetEntries(), std::vector<std::string>{"photo.jpg"});
}

TEST_F(TranscoderTest, NamesKeepTheirCaseAndInnerDots)
{
    addSource("PHOTO.BMP", photoBmp(8, 8));
    addSource("my.trip.bmp", photoBmp(8, 8));
    transcoder_.prepare("PHOTO.BMP", targetText(), 90, holder_).commit();
    transcoder_.prepare("my.trip.bmp", targetText(), 90, holder_).commit();
    // Only the last extension is replaced, and the new one is lower case whatever the old one was.
    // Capitals sort before small letters, which puts PHOTO.jpg first.
    EXPECT_EQ(targetEntries(), (std::vector<std::string>{"PHOTO.jpg", "my.trip.jpg"}));
}

TEST_F(TranscoderTest, ReplacesAnEarlierFileAndReusesItsBuffersSafely)
{
    addEarlier("b.jpg");
    // The larger picture goes first, so bytes left over from it would spoil the smaller one's
    // output.
    const std::vector<std::uint8_t> large = photoBmp(300, 200, 2);
    const std::vector<std::uint8_t> small = photoBmp(30, 20, 3);
    addSource("a.bmp", large);
    addSource("b.bmp", small);
    transcoder_.prepare("a.bmp", targetText(), 75, holder_).commit();
    transcoder_.prepare("b.bmp", targetText(), 75, holder_).commit();
    EXPECT_EQ(test::readFileBytes(target() / "a.jpg"), expectedJpeg(large, 75));
    EXPECT_EQ(test::readFileBytes(target() / "b.jpg"), expectedJpeg(small, 75));
    EXPECT_EQ(holder_.picture()->width, 30);
}

TEST_F(TranscoderTest, RecycledBuffersNeverShowAnEarlierFilesBytes)
{
    // Each file is read into, or decoded into, storage that an earlier, larger picture used.
    const std::vector<std::uint8_t> photo = photoBmp(400, 300, 4);
    const std::vector<std::uint8_t> sparse = sparseRunLengthBmp(300, 200);
    std::vector<std::uint8_t> cut = photoBmp(120, 90, 5);
    // A row is 120 * 3 = 360 bytes and the file 54 + 90 * 360 = 32454. Half of that, 16227, holds
    // the headers, 44 whole rows and 333 bytes of the next, so the cut falls inside a row.
    cut.resize(cut.size() / 2); // the missing rows take the fill colour
    const std::vector<std::uint8_t> smallSparse = sparseRunLengthBmp(40, 30);
    // Pictures that leave pixels unwritten come after fully written ones. Repeated contents get
    // names of their own, so no JPEG is overwritten by a later round.
    const std::vector<std::pair<std::string, const std::vector<std::uint8_t>*>> files{
        {"photo.bmp", &photo},  {"sparse.bmp", &sparse},     {"cut.bmp", &cut},
        {"photo2.bmp", &photo}, {"small.bmp", &smallSparse}, {"cut2.bmp", &cut}};
    for (const auto& [name, bytes] : files)
        addSource(name, *bytes);
    for (const auto& [name, bytes] : files) {
        transcoder_.prepare(name, targetText(), 90, holder_).commit();
        // Drops the four characters of ".bmp", so "cut2.bmp" becomes "cut2.jpg".
        const std::string jpegName = name.substr(0, name.size() - 4) + ".jpg";
        EXPECT_EQ(test::readFileBytes(target() / jpegName), expectedJpeg(*bytes, 90)) << name;
    }
}

TEST_F(TranscoderTest, AHolderForEachFileGetsEachFilesOwnPicture)
{
    const std::vector<std::uint8_t> large = photoBmp(200, 150, 6);
    const std::vector<std::uint8_t> small = photoBmp(50, 40, 7);
    addSource("large.bmp", large);
    addSource("small.bmp", small);
    // The large picture comes round again after the small one, so the buffers are used for a
    // smaller picture and then a larger one, while the transcoder outlives every holder it was
    // given.
    for (const char* name : {"large.bmp", "small.bmp", "large.bmp"}) {
        PictureHolder holder; // gone before the next file, as in a parallel run
        transcoder_.prepare(name, targetText(), 80, holder).commit();
        EXPECT_EQ(holder.picture()->width, std::string(name) == "large.bmp" ? 200 : 50);
    }
    EXPECT_EQ(test::readFileBytes(target() / "large.jpg"), expectedJpeg(large, 80));
    EXPECT_EQ(test::readFileBytes(target() / "small.jpg"), expectedJpeg(small, 80));
}

TEST_F(TranscoderTest, RelativeTargetIsTakenFromTheSourceFolder)
{
    addSource("photo.bmp", photoBmp(4, 4));
    // This folder lies inside the source folder, unlike the fixture's target of the same name, so
    // finding the file here shows which directory the relative text was resolved against.
    fs::create_directory(source() / "out");
    transcoder_.prepare("photo.bmp", std::string("out"), 90, holder_).commit();
    EXPECT_TRUE(fs::is_regular_file(source() / "out" / "photo.jpg"));

    // The folder "elsewhere" does not exist and is not created for the caller. The message quotes
    // the target as given, not as an absolute path.
    expectError<EFCreateError>("photo.bmp", "elsewhere", "Cannot create file elsewhere/photo.jpg");
}

TEST_F(TranscoderTest, TrailingSeparatorInTheTargetTextIsUsedAsItIs)
{
    addSource("photo.bmp", photoBmp(4, 4));
    transcoder_.prepare("photo.bmp", targetText() + "/", 90, holder_).commit();
    EXPECT_EQ(targetEntries(), std::vector<std::string>{"photo.jpg"});
}

TEST_F(TranscoderTest, EmptyBitmapFileGivesAnEmptyJpegFile)
{
    // With seven bytes already in place, an empty file afterwards can only mean that the earlier
    // one was replaced.
    addEarlier("empty.jpg");
    addSource("empty.bmp", {});
    transcoder_.prepare("empty.bmp", targetText(), 90, holder_).commit();
    EXPECT_TRUE(test::readFileBytes(target() / "empty.jpg").empty());
}

TEST_F(TranscoderTest, ReadOnlyEarlierFileIsRefusedAndLeftAlone)
{
    addSource("photo.bmp", photoBmp(4, 4));
    addEarlier("photo.jpg");
    // The folder stays writable, and POSIX would allow a rename over a read-only file in it, so
    // the refusal has to depend on the file's own permissions.
    fs::permissions(target() / "photo.jpg", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    expectError<EFCreateError>("photo.bmp", targetText(), "Cannot create file " + targetText() + "/photo.jpg");
    EXPECT_EQ(test::readFileBytes(target() / "photo.jpg"), kEarlier);
    EXPECT_EQ(targetEntries(), std::vector<std::string>{"photo.jpg"});
}

TEST_F(TranscoderTest, LoadFailuresWriteNothingAndKeepThePreviousPicture)
{
    addSource("first.bmp", photoBmp(5, 3));
    // Gives the holder a 5 x 3 picture and the folder one JPEG, both of which must be unchanged
    // after the three failures.
    transcoder_.prepare("first.bmp", targetText(), 90, holder_).commit();
    fs::create_directory(source() / "x.bmp");
    // The contents are a valid bitmap, so nothing but the extension can be the cause of the
    // refusal.
    addSource("scan.bmpx", photoBmp(4, 4));

    expectError<EFOpenError>("x.bmp", targetText(), "Cannot open file x.bmp");
    expectError<EInvalidGraphic>("scan.bmpx", targetText(), "Unknown picture file extension (.bmpx)");
    expectError<EInvalidGraphic>("noextension", targetText(), "Unknown picture file extension (.)");

    EXPECT_EQ(holder_.picture()->width, 5);
    EXPECT_EQ(targetEntries(), std::vector<std::string>{"first.jpg"});
}

TEST_F(TranscoderTest, CompressionErrorLeavesTheEarlierFileIntact)
{
    test::BmpRecipe recipe;
    recipe.width = 65501;
    recipe.height = 2;
    // A row of 65501 pixels takes 196503 bytes, padded to 196504 so that it is a multiple of 4.
    // Both rows are given in full, so the picture loads and the error comes from its width.
    recipe.rawPixels.assign(std::size_t{196504} * 2, 0x80);
    addSource("wide.bmp", test::buildBmp(recipe));
    addEarlier("wide.jpg");

    expectError<EJPEG>("wide.bmp", targetText(), "JPEG error #40");
    EXPECT_EQ(test::readFileBytes(target() / "wide.jpg"), kEarlier);
    EXPECT_EQ(targetEntries(), std::vector<std::string>{"wide.jpg"});
    // The failure came after the load, so the new picture stays in the holder.
    EXPECT_EQ(holder_.picture()->width, 65501);
}

// Whole or offered for bands, whichever side is too long, the limit and its error are the same:
// 65500 pixels converts, 65501 does not.
TEST(TranscoderSideLimit, IsTheSameWholeAndInBands)
{
    // A bandRows of 0 takes the picture whole; the other setting offers it in bands of 16 rows.
    for (const test::Banding banding : {test::Banding{0, 1}, test::Banding{16, 4}})
        for (const bool wide : {true, false}) {
            SCOPED_TRACE(std::string(wide ? "wide" : "tall") + (banding.bandRows == 0 ? ", whole" : ", in bands"));
            for (const int side : {65500, 65501}) {
                // The short side is 17, one more than the 16 rows of a band, so the wide picture
                // does not fit in a single band either.
                test::BmpRecipe recipe;
                recipe.bitsPerPixel = 8;
                recipe.palette = {{1, 2, 3}};
                (wide ? recipe.width : recipe.height) = side;
                (wide ? recipe.height : recipe.width) = 17;
                recipe.imageSize = 0;
                // Four bytes stand in for over a million of pixel data, which keeps these long
                // pictures cheap to build.
                recipe.rawPixels.assign(4, 0); // the rest reads as index 0
                if (side == 65500) {
                    EXPECT_FALSE(test::transcodedAsShipped(test::buildBmp(recipe), 50, banding).empty());
                    // The accepted side ends its round here; what follows expects an exception.
                    continue;
                }
                try {
                    test::transcodedAsShipped(test::buildBmp(recipe), 50, banding);
                    ADD_FAILURE() << "a side of 65501 converted";
                } catch (const EJPEG& error) {
                    EXPECT_STREQ(error.what(), "JPEG error #40");
                }
            }
        }
}

// A full disk, simulated by a file size limit in a child process.
TEST_F(TranscoderTest, FullDiskIsAWriteErrorAndLeavesTheEarlierFileIntact)
{
    addSource("photo.bmp", photoBmp(200, 200));
    addEarlier("photo.jpg");
    // Runs in the child, so its changes to the transcoder and holder do not reach this process.
    // What it does to the files does, and that is what the checks below look at.
    const auto transcode = [&] { transcoder_.prepare("photo.bmp", targetText(), 90, holder_).commit(); };
    // The picture's JPEG must be larger than these 1024 bytes for the limit to be hit. The outcome
    // text joins the error's type and its message.
    EXPECT_EQ(test::runWithFileSizeLimit(1024, transcode), "EWriteError: Stream write error");
    EXPECT_EQ(test::readFileBytes(target() / "photo.jpg"), kEarlier);
    // The partly written output is gone too, not just kept away from the earlier file's name.
    EXPECT_EQ(targetEntries(), std::vector<std::string>{"photo.jpg"});
}

} // namespace
} // namespace tamblewick
