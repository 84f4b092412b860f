// Memory that runs out inside a file's conversion, wherever it runs out (the reader's description,
// its rows, the encoder's buffer), is told as "Out of memory", the text of the program's own
// refusals, and leaves nothing behind; a dry run tells it as one of the program's own errors, the
// only ones it reports against a file.

#include "cli/dry_run.h"
#include "conversion/transcoding/picture_holder.h"
#include "conversion/transcoding/transcoder.h"
#include "errors/errors.h"
#include "platform/current_directory.h"
#include "support/bmp_builder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Blocks of at least this size are the conversion's own (a file's description, its rows, the
// encoder's buffer), not the small strings around them.
constexpr std::size_t kLargeBlock = 1024;
// While not negative, how many more large blocks this thread may have before the next one fails.
thread_local long largeBlocksLeft = -1;
thread_local long largeBlocksGiven = 0;

void* allocate(std::size_t bytes)
{
    if (bytes >= kLargeBlock && largeBlocksLeft >= 0) {
        if (largeBlocksLeft == 0)
            throw std::bad_alloc();
        --largeBlocksLeft;
        ++largeBlocksGiven;
    }
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes))
        return block;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t bytes)
{
    return allocate(bytes);
}

void* operator new[](std::size_t bytes)
{
    return allocate(bytes);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace tamblewick {
namespace {

namespace fs = std::filesystem;

// While it lives, this thread has `given` more large blocks, and the next fails.
struct LargeBlocks {
    explicit LargeBlocks(long given) noexcept
    {
        largeBlocksLeft = given;
        largeBlocksGiven = 0;
    }
    ~LargeBlocks() { largeBlocksLeft = -1; }
};

// While it lives, this thread's blocks neither fail nor count.
struct Uncounted {
    Uncounted() noexcept : left(std::exchange(largeBlocksLeft, -1)) {}
    ~Uncounted() { largeBlocksLeft = left; }
    const long left;
};

// How many large blocks `work` asks for when none fails.
long largeBlocksOf(const std::function<void()>& work)
{
    const LargeBlocks unlimited(std::numeric_limits<long>::max());
    work();
    return largeBlocksGiven;
}

// The message of what `work` raises when its large block number `failing` (from 0) fails; empty
// when it raises nothing.
std::string failureOf(long failing, const std::function<void()>& work)
{
    try {
        const LargeBlocks blocks(failing);
        work();
    } catch (...) {
        return errorMessage(std::current_exception());
    }
    return {};
}

// Pictures of each road through the reader: rows as stored (24 bits), widened (16), looked up (8).
class AllocationFailureTest : public ::testing::TestWithParam<std::uint16_t> {
protected:
    void SetUp() override
    {
        test::BmpRecipe recipe;
        recipe.width = 512;
        recipe.height = 512;
        recipe.bitsPerPixel = GetParam();
        if (GetParam() == 8)
            recipe.palette.assign(256, test::BmpColour{0x10, 0x80, 0xF0});
        recipe.rawPixels.assign(std::size_t{512} * GetParam() / 8 * 512, 0x80);
        const std::vector<std::uint8_t> bytes = test::buildBmp(recipe);
        std::ofstream(dir_.path() / "photo.bmp", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        fs::create_directory(dir_.path() / "out");
        ASSERT_TRUE(changeCurrentDirectory(dir_.path().string()));
    }

    // Every large block of `work` fails in turn: each time the failure is "Out of memory", with
    // nothing left in the target folder.
    void expectEachFailureTold(const std::function<void()>& work)
    {
        const long blocks = largeBlocksOf(work);
        ASSERT_GT(blocks, 0);
        fs::remove_all(dir_.path() / "out");
        fs::create_directory(dir_.path() / "out");
        for (long failing = 0; failing < blocks; ++failing) {
            SCOPED_TRACE("large block " + std::to_string(failing) + " of " + std::to_string(blocks));
            EXPECT_EQ(failureOf(failing, work), "Out of memory");
            EXPECT_TRUE(fs::is_empty(dir_.path() / "out"));
        }
    }

    const test::TempDir dir_;
    const CurrentDirectoryGuard restore_;
};

// Each time with a transcoder of its own, whose buffers are still to be had.
TEST_P(AllocationFailureTest, ARunTellsOutOfMemoryAndLeavesNothing)
{
    expectEachFailureTold([] {
        Transcoder transcoder;
        PictureHolder holder;
        transcoder.prepare("photo.bmp", std::string("out"), 75, holder).commit();
    });
}

// Only the program's own errors are reported against a file in a dry run.
TEST_P(AllocationFailureTest, ADryRunTellsOutOfMemoryAsOneOfTheProgramsErrors)
{
    std::optional<cli::DryRunForesight> foresight;
    expectEachFailureTold([&] {
        // Made before any block fails: only the check of a file is the file's failure.
        {
            const Uncounted uncounted;
            foresight.emplace("out", nullptr);
        }
        try {
            foresight->check("photo.bmp", "out/photo.jpg");
        } catch (const Exception&) {
            throw;
        } catch (...) {
            ADD_FAILURE() << "not one of the program's errors";
            throw;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Depths, AllocationFailureTest, ::testing::Values(24, 16, 8));

} // namespace
} // namespace tamblewick
