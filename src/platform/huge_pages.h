#pragma once
// Large buffers backed by transparent huge pages: touching fresh memory costs a page fault per
// 4 KiB page, which for pictures of tens of megabytes outweighs much of the encoding itself.

#include <cstddef>
#include <vector>

namespace tamblewick {

// Buffers below this size are left to the allocator as they are.
inline constexpr std::size_t kHugePageAdviceThreshold = std::size_t{4} << 20;

// Asks the kernel to back the 2 MiB-aligned inside of [data, data + size) with huge pages. Only
// advice: nothing changes where the kernel does not offer them.
void adviseHugePages(void* data, std::size_t size) noexcept;

// Reserves room for at least `capacity` elements; a new large allocation is advised for huge
// pages before its untouched part is first written.
template <typename T> void reserveAdvised(std::vector<T>& buffer, std::size_t capacity)
{
    if (capacity <= buffer.capacity())
        return;
    buffer.reserve(capacity);
    if (buffer.capacity() * sizeof(T) >= kHugePageAdviceThreshold)
        adviseHugePages(buffer.data(), buffer.capacity() * sizeof(T));
}

} // namespace tamblewick
