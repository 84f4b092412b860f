#pragma once
// How much memory a decoded picture may take, asked of the system before the memory is taken, so
// that a file declaring a huge picture is refused instead of starving the machine.

#include <cstdint>

namespace tamblewick {

// The bytes this process can still reasonably allocate: half the memory the system reports as
// available, and no more than its address-space and data-size limits leave.
std::uint64_t allocatableBytes();

// Raises EOutOfMemory when `bytes` exceed allocatableBytes().
void ensureAllocatable(std::uint64_t bytes);

// Sets `product` to a * b; false when that does not fit in 64 bits.
constexpr bool multiplyFits(std::uint64_t a, std::uint64_t b, std::uint64_t& product) noexcept
{
    return !__builtin_mul_overflow(a, b, &product);
}

} // namespace tamblewick
