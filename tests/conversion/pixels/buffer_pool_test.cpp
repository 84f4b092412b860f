// The pool of reusable byte buffers: which kept buffer a request gets, and how many are kept.

#include "whole_picture/buffer_pool.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamblewick {
namespace {

// Each test gives buffers of known capacity to a pool of its own and tells what comes back by
// storage address, capacity or contents. The pool is measured in capacity, not size, so the helper
// reserves memory and returns a vector that is still empty.
std::vector<std::uint8_t> withCapacity(std::size_t bytes)
{
    std::vector<std::uint8_t> buffer;
    buffer.reserve(bytes);
    return buffer;
}

TEST(BufferPool, LendsTheSmallestKeptBufferThatIsLargeEnough)
{
    BufferPool pool;
    std::vector<std::uint8_t> small = withCapacity(100);
    std::vector<std::uint8_t> large = withCapacity(1000);
    // A moved vector keeps its storage, so these addresses still name the two buffers after they
    // pass through the pool.
    const std::uint8_t* smallStorage = small.data();
    const std::uint8_t* largeStorage = large.data();
    pool.give(std::move(large));
    pool.give(std::move(small));

    EXPECT_EQ(pool.take(50).data(), smallStorage);
    EXPECT_EQ(pool.take(100).data(), largeStorage);
    EXPECT_EQ(pool.keptCount(), 0U);
}

TEST(BufferPool, TooLargeARequestGetsANewBufferAndDropsTheLargestKeptOne)
{
    BufferPool pool;
    pool.give(withCapacity(100));
    pool.give(withCapacity(200));
    const std::vector<std::uint8_t> fresh = pool.take(300);
    EXPECT_GE(fresh.capacity(), 300U);
    EXPECT_TRUE(fresh.empty());
    ASSERT_EQ(pool.keptCount(), 1U);
    // Exact only where reserve(100) allots just 100 bytes; the standard promises no less, but
    // allows more.
    EXPECT_EQ(pool.keptBytes(), 100U);
}

TEST(BufferPool, KeepsTheLargestFewAndIgnoresEmptyOnes)
{
    BufferPool pool;
    pool.give({});
    EXPECT_EQ(pool.keptCount(), 0U);
    pool.give(withCapacity(300));
    pool.give(withCapacity(100));
    pool.give(withCapacity(200));
    EXPECT_EQ(pool.keptCount(), BufferPool::kMaxKept);
    // 300 + 200: the 100-byte buffer is the one let go.
    EXPECT_EQ(pool.keptBytes(), 500U);
}

TEST(BufferPool, LentBufferKeepsItsBytesForTheBorrowerToOverwrite)
{
    BufferPool pool;
    pool.give(std::vector<std::uint8_t>{7, 8, 9});
    EXPECT_EQ(pool.take(2), (std::vector<std::uint8_t>{7, 8, 9}));
}

} // namespace
} // namespace tamblewick
