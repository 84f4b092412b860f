// Pictures that declare far more than their file holds: missing rows cost no memory, run-length
// data keep only the rows they write, and what cannot be had raises "Out of memory".

#include "conversion/bmp/bmp_bitmap_data.h"
#include "conversion/pixels/memory_budget.h"
#include "errors/errors.h"
#include "support/bmp_builder.h"
#include "support/shipped_road.h"
#include "whole_picture/bitmap_reading.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

namespace tamblewick {
namespace {

using test::BmpRecipe;
using test::buildBmp;

constexpr std::int32_t hugeSide = 65500;

BmpRecipe declaredOnly(int bits, std::int32_t width, std::int32_t height, std::vector<std::uint8_t> pixels)
{
    BmpRecipe recipe;
    recipe.bitsPerPixel = static_cast<std::uint16_t>(bits);
    recipe.width = width;
    recipe.height = height;
    recipe.imageSize = 0; // rows times row length: gigabytes
    recipe.rawPixels = std::move(pixels);
    if (bits == 8)
        recipe.palette = {{10, 20, 30}, {255, 0, 0}};
    return recipe;
}

TEST(HugeDeclaredPicture, UncompressedKeepsOnlyTheFileBytes)
{
    const std::vector<std::uint8_t> file =
        buildBmp(declaredOnly(24, hugeSide, hugeSide, std::vector<std::uint8_t>(46, 0x80)));
    ASSERT_LT(file.size(), 101U);
    const Bitmap bitmap = readBmp(file);
    ASSERT_EQ(bitmap.width(), hugeSide);
    ASSERT_EQ(bitmap.height(), hugeSide);
    EXPECT_EQ(bitmap.data()->bytes.size(), file.size());

    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(hugeSide) * 3, 0xAB);
    const std::uint8_t* bottom = bitmap.bgrRow(hugeSide - 1, scratch.data()); // the stored bytes, then black
    EXPECT_EQ(bottom[0], 0x80);
    EXPECT_EQ(bottom[45], 0x80);
    EXPECT_EQ(bottom[46], 0);
    EXPECT_EQ(bottom[static_cast<std::size_t>(hugeSide) * 3 - 1], 0);
    const std::uint8_t* top = bitmap.bgrRow(0, scratch.data());
    EXPECT_EQ(top[0], 0);
    EXPECT_EQ(top[static_cast<std::size_t>(hugeSide) * 3 - 1], 0);
}

TEST(HugeDeclaredPicture, LargestSizesLoadWithoutOverflow)
{
    for (const int bits : {1, 8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        const Bitmap bitmap = readBmp(buildBmp(declaredOnly(bits, std::numeric_limits<std::int32_t>::max(),
                                                            std::numeric_limits<std::int32_t>::max(), {1, 2, 3, 4})));
        EXPECT_EQ(bitmap.width(), std::numeric_limits<std::int32_t>::max());
        EXPECT_LE(bitmap.data()->bytes.size(), 2000U);
    }
}

TEST(HugeDeclaredPicture, RunLengthKeepsOnlyTheRowsItWrites)
{
    // Bottom row: 3 red pixels; a move 200 right and 2 up; one red pixel; end of bitmap.
    BmpRecipe recipe = declaredOnly(8, hugeSide, hugeSide, {3, 1, 0, 2, 200, 2, 1, 1, 0, 1});
    recipe.compression = 1;
    const Bitmap bitmap = readBmp(buildBmp(recipe));
    EXPECT_EQ(bitmap.data()->runLengthIndices.size(), 3U + 204U); // up to the right-most written pixel of each row
    EXPECT_EQ(bitmap.pixelBgr(2, hugeSide - 1), (std::array<std::uint8_t, 3>{0, 0, 255}));
    EXPECT_EQ(bitmap.pixelBgr(3, hugeSide - 1), (std::array<std::uint8_t, 3>{30, 20, 10}));
    EXPECT_EQ(bitmap.pixelBgr(203, hugeSide - 3), (std::array<std::uint8_t, 3>{0, 0, 255}));
    EXPECT_EQ(bitmap.pixelBgr(203, hugeSide - 2), (std::array<std::uint8_t, 3>{30, 20, 10}));
    EXPECT_EQ(bitmap.pixelBgr(0, 0), (std::array<std::uint8_t, 3>{30, 20, 10}));
}

// The largest amount of memory this process has held so far.
std::uint64_t peakResidentBytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// 232 bytes that declare 20000 x 20000 run-length pixels: runs of 255 pixels and moves of 200 rows.
std::vector<std::uint8_t> runLengthFileDeclaring20000Squared()
{
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < 28; ++i)
        stream.insert(stream.end(), {255, 1, 0, 2, 10, 200});
    stream.insert(stream.end(), {0, 1});
    BmpRecipe recipe = declaredOnly(8, 20000, 20000, std::move(stream));
    recipe.compression = 1;
    recipe.coloursUsed = 2;
    return buildBmp(recipe);
}

// Converted on the programs' road, in a child so that its peak is its own: its indices, 400 MB
// whole, are decoded a band at a time.
[[noreturn]] void exitAfterConvertingWithinABandsMemory()
{
    const std::vector<std::uint8_t> file = runLengthFileDeclaring20000Squared();
    if (file.size() != 232)
        std::exit(2);
    const std::uint64_t before = peakResidentBytes();
    if (test::transcodedAsShipped(file, 75).size() < 1000)
        std::exit(3);
    const std::uint64_t grown = peakResidentBytes() - before;
    std::fprintf(stderr, "peak grew by %llu KiB\n", static_cast<unsigned long long>(grown >> 10));
    std::exit(grown < (32U << 20) ? 0 : 1);
}

TEST(HugeDeclaredPicture, RunLengthConvertsWithinABandsMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own memory hides what the conversion holds";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer's own memory hides what the conversion holds";
#endif
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitAfterConvertingWithinABandsMemory(), testing::ExitedWithCode(0), "");
}

TEST(MemoryBudget, RefusesWhatTheSystemCannotGive)
{
    EXPECT_GT(allocatableBytes(), 0U);
    EXPECT_NO_THROW(ensureAllocatable(4096));
    EXPECT_THROW(ensureAllocatable(std::numeric_limits<std::uint64_t>::max()), EOutOfMemory);
}

constexpr std::uint64_t childHeadroom = 64U << 20;

// ThreadSanitizer maps its shadow memory as data up front and in steps of its own, so a data-size
// limit just above what the process uses now leaves it no room.
#if defined(__SANITIZE_THREAD__)
constexpr bool dataLimitWorks = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool dataLimitWorks = false;
#else
constexpr bool dataLimitWorks = true;
#endif
#else
constexpr bool dataLimitWorks = true;
#endif
#define SKIP_WITHOUT_DATA_LIMIT()                                                                                      \
    if (!dataLimitWorks)                                                                                               \
    GTEST_SKIP() << "a data-size limit cannot be applied under ThreadSanitizer"

// Lowers the data-size limit of this (child) process to 64 MB above the data it uses now.
void lowerDataLimit()
{
    unsigned long long fields[6] = {};
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr
        || std::fscanf(statm, "%llu %llu %llu %llu %llu %llu", &fields[0], &fields[1], &fields[2], &fields[3],
                       &fields[4], &fields[5])
            != 6)
        std::exit(2);
    std::fclose(statm);
    const std::uint64_t dataInUse = fields[5] * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    rlimit limit{};
    ::getrlimit(RLIMIT_DATA, &limit);
    limit.rlim_cur = static_cast<rlim_t>(dataInUse + childHeadroom);
    if (::setrlimit(RLIMIT_DATA, &limit) != 0)
        std::exit(3);
}

[[noreturn]] void exitWithBudgetUnderLoweredDataLimit()
{
    lowerDataLimit();
    std::exit(allocatableBytes() <= childHeadroom ? 0 : 1);
}

// A run-length row of 2^27 written pixels needs 128 MB, twice what the child may take.
[[noreturn]] void exitAfterDecodingBeyondTheDataLimit()
{
    constexpr std::int32_t width = 1 << 27;
    std::vector<std::uint8_t> stream;
    for (std::int32_t x = 0; x < width; x += 255)
        stream.insert(stream.end(), {255, 1});
    BmpRecipe recipe = declaredOnly(8, width, 1, std::move(stream));
    recipe.compression = 1;
    const std::vector<std::uint8_t> file = buildBmp(recipe);
    lowerDataLimit();
    try {
        readBmp(file);
    } catch (const EOutOfMemory&) {
        std::exit(0);
    } catch (...) {
        std::exit(4);
    }
    std::exit(1);
}

// A run-length picture whose one row of 2^25 written pixels needs 32 MB.
std::vector<std::uint8_t> runLength32MB()
{
    constexpr std::int32_t width = 1 << 25;
    std::vector<std::uint8_t> stream;
    for (std::int32_t x = 0; x < width; x += 255)
        stream.insert(stream.end(), {255, 1});
    BmpRecipe recipe = declaredOnly(8, width, 1, std::move(stream));
    recipe.compression = 1;
    return buildBmp(recipe);
}

// Under a 64 MB data limit: a 32 MB picture decodes alone, but not while another thread holds a
// 40 MB reservation, and again once that reservation is let go.
[[noreturn]] void exitAfterDecodingBesideAnotherThreadsReservation()
{
    const std::vector<std::uint8_t> file = runLength32MB();
    lowerDataLimit();
    const auto decodes = [&file] {
        try {
            return !readBmp(file).empty();
        } catch (const EOutOfMemory&) {
            return false;
        }
    };
    if (!decodes())
        std::exit(1);
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    std::thread other([&] {
        // All but 16 MB of what is left once this thread stands, so the 32 MB picture cannot fit
        // beside it; a sanitizer's thread takes more of the headroom than a plain one.
        const std::uint64_t left = allocatableBytes();
        if (left <= (16U << 20))
            std::_Exit(4);
        const MemoryReservation reservation(left - (16U << 20));
        std::unique_lock lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    const bool decodedBeside = decodes();
    {
        const std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    other.join();
    if (decodedBeside)
        std::exit(2);
    std::exit(decodes() ? 0 : 3);
}

TEST(MemoryBudget, CountsWhatEveryThreadHasReserved)
{
    SKIP_WITHOUT_DATA_LIMIT();
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine, so a picture decoded and let go "
                    "still takes the data-size headroom this test measures";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitAfterDecodingBesideAnotherThreadsReservation(), testing::ExitedWithCode(0), "");
}

TEST(MemoryBudget, FollowsTheDataSizeLimit)
{
    SKIP_WITHOUT_DATA_LIMIT();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWithBudgetUnderLoweredDataLimit(), testing::ExitedWithCode(0), "");
}

TEST(MemoryBudget, RunLengthPictureBeyondTheLimitIsOutOfMemory)
{
    SKIP_WITHOUT_DATA_LIMIT();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitAfterDecodingBeyondTheDataLimit(), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tamblewick
