#pragma once
// The open files a process may have: raised to what it is allowed at start, and counted before a
// run decides how many files it keeps in hand.

#include <cstddef>

namespace tamblewick {

// Raises the soft limit of open files to the hard one (or to the most the system takes), as a
// program that keeps many files open at once is expected to; a failure leaves it as it was.
void raiseOpenFileLimit() noexcept;

// Descriptors that may still be opened: the soft limit less those open now.
std::size_t freeDescriptors() noexcept;

} // namespace tamblewick
