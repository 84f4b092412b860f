#include "platform/huge_pages.h"

#include <cstdint>
#include <sys/mman.h>

namespace tamblewick {

namespace {
constexpr std::uintptr_t kHugePageSize = std::uintptr_t{2} << 20;
}

void adviseHugePages(void* data, std::size_t size) noexcept
{
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t alignedBegin = (begin + kHugePageSize - 1) & ~(kHugePageSize - 1);
    const std::uintptr_t alignedEnd = (begin + size) & ~(kHugePageSize - 1);
    if (alignedEnd <= alignedBegin)
        return;
#ifdef MADV_HUGEPAGE
    // Failure (no huge page support in this kernel) leaves ordinary pages, which is fine.
    static_cast<void>(::madvise(reinterpret_cast<void*>(alignedBegin), alignedEnd - alignedBegin, MADV_HUGEPAGE));
#endif
}

} // namespace tamblewick
