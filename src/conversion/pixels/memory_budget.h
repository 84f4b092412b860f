#pragma once
// How much memory a decoded picture may take, asked of the system before the memory is taken, so
// that a file declaring a huge picture is refused instead of starving the machine.

#include <cstdint>

namespace tamblewick {

// The bytes this process can still reasonably allocate: half the memory the system reports as
// available, and no more than its address-space and data-size limits leave.
std::uint64_t allocatableBytes();

// Raises EOutOfMemory when `bytes`, with what the process's reservations already hold, exceed
// allocatableBytes().
void ensureAllocatable(std::uint64_t bytes);

// Bytes set aside for one large buffer while it is in use, counted for the whole process: the
// checks of every thread see what the others hold, so several jobs cannot each take the share
// that only one of them may have. Raises EOutOfMemory when `bytes` do not fit beside what the
// process's other reservations hold.
class MemoryReservation {
public:
    explicit MemoryReservation(std::uint64_t bytes);
    ~MemoryReservation();
    MemoryReservation(const MemoryReservation&) = delete;
    MemoryReservation& operator=(const MemoryReservation&) = delete;

    // What all of the process's reservations hold now.
    static std::uint64_t heldBytes() noexcept;

private:
    std::uint64_t bytes_;
};

// Sets `product` to a * b; false when that does not fit in 64 bits.
constexpr bool multiplyFits(std::uint64_t a, std::uint64_t b, std::uint64_t& product) noexcept
{
    return !__builtin_mul_overflow(a, b, &product);
}

} // namespace tamblewick
