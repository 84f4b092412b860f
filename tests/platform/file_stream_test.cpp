/*
 * Checks reading and writing of files at the level of descriptors: whole files into a fresh or
 * lent buffer, parts from an offset, and complete writes. Files are made in a temporary folder and
 * read back byte for byte. Names that do not lead to a regular file must raise EFOpenError with
 * the name just as it was passed, from both readWholeFile and openFileForReading.
 */
#include "platform/file_stream.h"

#include "errors/errors.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;

class ReadWholeFileTest : public testing::Test {
protected:
    test::TempDir dir_;
};

TEST_F(ReadWholeFileTest, ReadsEveryByteOfSmallEmptyAndLargeFiles)
{
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5} << 20}) {
        std::vector<std::uint8_t> bytes(size);
        // i * 31 alone repeats every 256 bytes. Adding i / 4096 sets neighbouring blocks apart
        // (byte 0 is 0, byte 4096 is 1), so a block read twice or out of place shows.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);
        const fs::path path = dir_.writeFile("data.bin", bytes);
        EXPECT_EQ(readWholeFile(path.string()), bytes) << size << " bytes";
    }
}

TEST_F(ReadWholeFileTest, FillsTheLentBufferWhenItIsLargeEnough)
{
    const std::vector<std::uint8_t> content{'B', 'M', 1, 2, 3};
    const fs::path path = dir_.writeFile("small.bmp", content);
    std::vector<std::uint8_t> lent(1 << 16, 0xAB); // stale bytes of an earlier, larger file
    // Moving a vector keeps its storage, so the same address at the end proves that the lent
    // buffer was used and not replaced.
    const std::uint8_t* storage = lent.data();
    const std::vector<std::uint8_t> read = readWholeFile(path.string(), std::move(lent));
    EXPECT_EQ(read, content);
    EXPECT_EQ(read.data(), storage);
}

TEST_F(ReadWholeFileTest, AsksForStorageOnceTheSizeIsKnown)
{
    const std::vector<std::uint8_t> content(1000, 0x5A);
    const fs::path path = dir_.writeFile("photo.bmp", content);
    std::vector<std::size_t> asked;
    // A buffer with stale bytes but too little room, then one with room to spare.
    for (const std::size_t capacity : {std::size_t{10}, std::size_t{4096}}) {
        // The callback is told how many bytes are wanted but may return any size: 10 must be grown
        // and 4096 cut down to the 1000 bytes of the file.
        const std::vector<std::uint8_t> read = readWholeFile(path.string(), [&](std::size_t bytes) {
            asked.push_back(bytes);
            std::vector<std::uint8_t> lent(capacity, 0xAB);
            return lent;
        });
        EXPECT_EQ(read, content) << capacity;
    }
    EXPECT_EQ(asked, (std::vector<std::size_t>{1001, 1001})); // one byte more shows a file that grew
}

struct NotAFileCase {
    const char* name;
    // A plain function pointer, which is why the lambdas in the table capture nothing.
    void (*make)(const fs::path&);
};

class ReadWholeFileRefuses : public testing::TestWithParam<NotAFileCase> {};

// A FIFO must be refused at once rather than wait for a writer.
TEST_P(ReadWholeFileRefuses, WithTheNameAsPassed)
{
    const test::TempDir dir;
    const fs::path previous = fs::current_path();
    // Making the folder current lets the test pass the bare name, so the message can be compared
    // with a fixed text.
    fs::current_path(dir.path());
    GetParam().make(dir.path() / "x.bmp");
    try {
        readWholeFile("x.bmp");
        ADD_FAILURE() << "read succeeded";
    } catch (const EFOpenError& error) {
        EXPECT_STREQ(error.what(), "Cannot open file x.bmp");
    }
    try {
        std::uint64_t size = 0;
        openFileForReading("x.bmp", size);
        ADD_FAILURE() << "open succeeded";
    } catch (const EFOpenError& error) {
        EXPECT_STREQ(error.what(), "Cannot open file x.bmp");
    }
    // Leaves the temporary folder before dir's destructor removes it.
    fs::current_path(previous);
}

// Missing makes nothing at all. LinkToFolder shows that a link is judged by what it leads to.
INSTANTIATE_TEST_SUITE_P(
    NotRegularFiles, ReadWholeFileRefuses,
    testing::Values(NotAFileCase{"Missing", [](const fs::path&) {}},
                    NotAFileCase{"Folder", [](const fs::path& p) { fs::create_directory(p); }},
                    NotAFileCase{"Fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
                    NotAFileCase{"LinkToFolder",
                                 [](const fs::path& p) {
                                     fs::create_directory(p.parent_path() / "real");
                                     fs::create_directory_symlink(p.parent_path() / "real", p);
                                 }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ReadWholeFileTest, ReadAtReadsFromItsOffsetAndStopsAtTheEnd)
{
    std::vector<std::uint8_t> bytes(3 << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 1000);
    const fs::path path = dir_.writeFile("data.bin", bytes);
    std::uint64_t size = 0;
    const FileDescriptor file = openFileForReading(path.string(), size);
    EXPECT_EQ(size, bytes.size());

    std::vector<std::uint8_t> part(1 << 20, 0xEE);
    // The offset is no multiple of a block size, and the 1 MiB asked for lies well inside the 3
    // MiB file, so the buffer must be filled completely.
    EXPECT_EQ(readAt(file.get(), part, 12345), part.size());
    EXPECT_TRUE(std::equal(part.begin(), part.end(), bytes.begin() + 12345));
    // Past the end: as many bytes as there are, the rest of the buffer untouched.
    std::fill(part.begin(), part.end(), 0xEE);
    EXPECT_EQ(readAt(file.get(), part, bytes.size() - 10), 10U);
    EXPECT_TRUE(std::equal(part.begin(), part.begin() + 10, bytes.end() - 10));
    // The first byte after the 10 that were read still holds the filler 0xEE.
    EXPECT_EQ(part[10], 0xEE);
    // An offset beyond the end gives 0 bytes, just as the end of a file does.
    EXPECT_EQ(readAt(file.get(), part, bytes.size() + 5), 0U);
}

TEST_F(ReadWholeFileTest, WriteAllWritesEverything)
{
    const fs::path path = dir_.path() / "out.bin";
    std::vector<std::uint8_t> bytes(300000, 0x5A);
    {
        FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(file.valid());
        EXPECT_TRUE(writeAll(file.get(), bytes));
        // Closing reports its own success, since a write error may show only then. Afterwards the
        // object holds no descriptor, and the file is read back by name.
        EXPECT_TRUE(file.close());
        EXPECT_FALSE(file.valid());
    }
    EXPECT_EQ(readWholeFile(path.string()), bytes);
}

} // namespace
} // namespace tamblewick
